#pragma once

// The parts of a generated company: what its result-list entry, its contact page and its
// introduction show. Each takes the company's random stream in a fixed order, so the pages
// and the rows expected of them always agree.

#include "company_generator.h"
#include "company_vocabulary.h"
#include "seeded.h"

namespace corvane::portal {

// Result list: the name as listed and the main business.
Markup MakeName(int index, Rng& rng, const Place& place, const Industry& industry, bool upper);
Markup MakeMainBusiness(Rng& rng, const Industry& industry, const QString& brand);

struct Person
{
    QString name;
    QString gender;
    QString position;
};

// Contact page fields; `missing` picks the fields the page leaves out.
void FillMemberContact(Company& c, Rng& rng, const Place& place, const Person& person, int missing);
void FillDetailContact(Company& c, Rng& rng, const Place& place, const Person& person, int missing);

// Introduction page.
Markup MakeMemberIntroduction(Rng& rng, const Company& c, const Place& place, const Industry& industry);
Markup MakeDetailIntroduction(Rng& rng, const Company& c, const Place& place, const Industry& industry);

} // namespace corvane::portal
