#pragma once

#include "portal/company_record.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <memory>

namespace corvane {

// What is done to a captured field, in the order its rule lists the steps.
enum class CleaningStep {
    DelScript,        // "delscript": every <script> block goes
    DelHtml,          // "delhtml": tags go, &quot; becomes a quote, &nbsp; goes
    DropFirstTwo,     // "drop-first-two": the first two characters go
    DropMoreInfo,     // "drop-more-info": every texts.more-info goes
    DropCountryCode,  // "drop-country-code": every texts.country-code goes
    DropLeadSentence, // "drop-lead-sentence": lead-before + the company's name + lead-after goes
};

struct FieldRule
{
    QString pattern; // its first capture group is the field
    QList<CleaningStep> cleaning;
    // "cut-at-closing-text": the capture ends before the first occurrence of the literal that
    // follows the group in the pattern (ClosingTextOf); empty when the field is not cut.
    QString closingText;
};

// The contact fields, by their names in the rules file, in the order a company's page is read.
struct ContactField
{
    Column column;
    const char16_t* key;
};
inline constexpr std::array<ContactField, 6> kContactFields{{
    {ColContact, u"contact-person"},
    {ColTelephone, u"telephone"},
    {ColFax, u"fax"},
    {ColMobile, u"mobile"},
    {ColAddress, u"address"},
    {ColPostcode, u"postcode"},
}};

// One family of company pages.
struct StyleRules
{
    FieldRule introduction;
    std::array<FieldRule, 6> contact; // as kContactFields
};

// Everything pages are cut by: the count, the result list's four items, each company page's
// fields with their cleaning, and the fixed texts the cleaning removes. Patterns are written
// for compacted page text and matched case-insensitively.
struct PageRules
{
    QString countPattern;
    QString linkPattern;
    QString namePattern;
    QString provincePattern;
    QString mainBusinessPattern;
    StyleRules memberSite;
    StyleRules detail;
    QString moreInfo;
    QString countryCode;
    QString leadBefore;
    QString leadAfter;

    QString hash; // SHA-256 of the file's bytes, in hex
    QString path; // the user's file; empty for the built-in rules

    const StyleRules& style(PageStyle style) const { return style == PageStyle::Detail ? detail : memberSite; }
};

// The built-in rules file, byte for byte as compiled in.
QByteArray BuiltInPageRulesText();
std::shared_ptr<const PageRules> BuiltInPageRules();

// Rules from a file's text, or the reason it is refused, naming the field by its path in the
// file (contact.member-site.telephone.pattern) or the line of a parse error. Never in part.
struct PageRulesLoad
{
    std::shared_ptr<const PageRules> rules; // null when refused
    QString error;
};
PageRulesLoad ReadPageRules(const QByteArray& text, const QString& path);
PageRulesLoad LoadPageRulesFile(const QString& path);

// The user's rules file: rules.json beside the settings file.
QString UserPageRulesPath(const QString& settingsFile);

// The rules a program starts with: the given file, else the user's file when there is one,
// else the built-in rules. A file given that does not exist is refused; a missing user's file
// is not.
PageRulesLoad ChoosePageRules(const QString& givenFile, const QString& userFile);

} // namespace corvane
