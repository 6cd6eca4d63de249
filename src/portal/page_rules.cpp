/*
 * Turns the JSON text of the page rules into PageRules, or into the reason the text is refused. It
 * strips a UTF-8 byte-order mark and refuses text that does not parse or that holds a key twice.
 * RulesReader then walks the expected shape. It records only the first problem, and after that
 * every call returns empty values, so the walk runs to its end and one check of failed() decides.
 * Each pattern must compile both with Qt and with CheckPattern, and it must have a capture group.
 * The rules come from a given file, else the user's file, else the built-in resource, which is
 * read once and must be accepted.
 */
#include "portal/page_rules.h"

#include "portal/closing_text.h"
#include "portal/json_keys.h"
#include "portal/pattern_match.h"
#include "portal/portal_texts.h"
#include "portal/text_ops.h"
#include "startup/file_access.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

// The built-in file lives in the core library's resources, which a static library must load itself.
static void initRulesResource()
{
    Q_INIT_RESOURCE(page_rules);
}

namespace corvane {

using namespace texts;

namespace {

// Maps each cleaning step to its name in the rules file. The lookup in cleaning() and the list of
// names in its error message both come from this table, in this order.
struct StepName
{
    CleaningStep step;
    const char16_t* name;
};
constexpr StepName kStepNames[] = {
    {CleaningStep::DelScript, u"delscript"},
    {CleaningStep::DelHtml, u"delhtml"},
    {CleaningStep::DropFirstTwo, u"drop-first-two"},
    {CleaningStep::DropMoreInfo, u"drop-more-info"},
    {CleaningStep::DropCountryCode, u"drop-country-code"},
    {CleaningStep::DropLeadSentence, u"drop-lead-sentence"},
};

// Builds the dotted path used in messages. An empty path (the top object) gives the key alone, so
// a top-level key reads "count", not ".count".
QString join(const QString& path, QStringView key)
{
    return path.isEmpty() ? key.toString() : path + u'.' + key.toString();
}

// Walks the file, stopping at the first thing wrong with it.
class RulesReader
{
public:
    // fail() replaces an empty place with kWholeFile, so any failure, even one on the whole file,
    // leaves m_where non-empty.
    bool failed() const { return !m_where.isEmpty(); }
    QString where() const { return m_where; }
    QString why() const { return m_why; }

    // The object at path with exactly these keys, and perhaps the optional ones.
    QJsonObject object(const QJsonValue& value, const QString& path, std::initializer_list<const char16_t*> keys,
                       std::initializer_list<const char16_t*> optional = {})
    {
        // After a failure this returns an empty object, whose values are all undefined, so later
        // reads go on without effect and the first failure stays the one reported.
        if (failed())
            return {};
        if (!value.isObject()) {
            fail(path, kNotObject);
            return {};
        }
        const QJsonObject object = value.toObject();
        QStringList known;
        for (const char16_t* key : keys)
            known.append(QString::fromUtf16(key));
        QStringList allowed = known;
        for (const char16_t* key : optional)
            allowed.append(QString::fromUtf16(key));
        // Unknown keys are checked before missing ones, so a misspelt key is reported as unknown
        // at its own path rather than its right spelling as missing.
        for (const QString& key : object.keys()) {
            if (!allowed.contains(key)) {
                fail(join(path, key), kUnknownKey);
                return {};
            }
        }
        for (const QString& key : known) {
            if (!object.contains(key)) {
                fail(join(path, key), kMissing);
                return {};
            }
        }
        return object;
    }

    QString text(const QJsonObject& object, const QString& path, const char16_t* key)
    {
        const QJsonValue value = object.value(QString::fromUtf16(key));
        // After an earlier failure the value is ignored. Otherwise a value that is absent or not a
        // string is refused with the field's path.
        if (failed())
            return {};
        if (!value.isString()) {
            fail(join(path, key), kNotText);
            return {};
        }
        return value.toString();
    }

    // A field object: its pattern, and its cleaning when the field has any. A contact field
    // may also say whether its capture is cut at its closing text.
    FieldRule field(const QJsonValue& value, const QString& path, bool withCleaning, bool cuttable = false)
    {
        // The allowed keys depend on the field: the count and result-list fields take only a
        // pattern, company fields also need cleaning, and contact fields may carry kCutKey as
        // well.
        const QJsonObject object = !withCleaning ? this->object(value, path, {u"pattern"})
                                   : cuttable    ? this->object(value, path, {u"pattern", u"cleaning"}, {kCutKey})
                                                 : this->object(value, path, {u"pattern", u"cleaning"});
        FieldRule rule;
        rule.pattern = pattern(object, path);
        if (withCleaning)
            rule.cleaning = cleaning(object.value(QStringLiteral("cleaning")), join(path, u"cleaning"));
        // The cut is read only when the key is there. Without it closingText stays empty and the
        // capture is not cut, and a false value has the same effect.
        if (cuttable && object.contains(QString::fromUtf16(kCutKey))) {
            const QJsonValue cut = object.value(QString::fromUtf16(kCutKey));
            if (!failed() && !cut.isBool())
                fail(join(path, kCutKey), kNotTrueFalse);
            else if (cut.toBool())
                rule.closingText = ClosingTextOf(rule.pattern);
        }
        return rule;
    }

    static constexpr const char16_t* kCutKey = u"cut-at-closing-text";

private:
    // Qt's verdict is checked first, so a pattern refused by both compiles reports Qt's message.
    // Offsets are shown counted from 1.
    QString pattern(const QJsonObject& object, const QString& path)
    {
        const QString pattern = text(object, path, u"pattern");
        if (failed())
            return {};
        // Qt's message has a translation; the readers' own compile has the last word, as a
        // build's PCRE2 may differ from the one inside Qt.
        const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
        const PatternProblem problem = CheckPattern(pattern);
        if (!re.isValid())
            fail(join(path, u"pattern"), kBadPattern.arg(re.errorString()).arg(re.patternErrorOffset() + 1));
        else if (!problem.error.isEmpty())
            fail(join(path, u"pattern"), kBadPattern.arg(problem.error).arg(problem.offset + 1));
        else if (re.captureCount() < 1)
            fail(join(path, u"pattern"), kNoCapture);
        // The pattern is returned even when it is refused. The load is thrown away by the final
        // failed() check, not here.
        return pattern;
    }

    // An empty list is accepted and means no cleaning. A bad entry is named by its index, e.g.
    // introduction.detail.cleaning[2].
    QList<CleaningStep> cleaning(const QJsonValue& value, const QString& path)
    {
        if (failed())
            return {};
        if (!value.isArray()) {
            fail(path, kNotList);
            return {};
        }
        QList<CleaningStep> steps;
        const QJsonArray list = value.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString at = QStringLiteral("%1[%2]").arg(path).arg(i);
            if (!list[i].isString()) {
                fail(at, kNotText);
                return {};
            }
            const QString name = list[i].toString();
            const auto known = std::find_if(std::begin(kStepNames), std::end(kStepNames),
                                            [&](const StepName& s) { return name == QStringView(s.name); });
            if (known == std::end(kStepNames)) {
                QStringList names;
                for (const StepName& s : kStepNames)
                    names.append(QString::fromUtf16(s.name));
                // The message lists every known step name in table order, joined by
                // kStepSeparator, so the file's author sees what is allowed.
                fail(at, kUnknownStep.arg(name, names.join(kStepSeparator)));
                return {};
            }
            // Steps are kept in the order listed, and a step named twice is kept twice.
            steps.append(known->step);
        }
        return steps;
    }

    // Keeps only the first failure, so the message points at the earliest problem the walk met.
    void fail(const QString& where, const QString& why)
    {
        if (failed())
            return;
        m_where = where.isEmpty() ? kWholeFile : where;
        m_why = why;
    }

    QString m_where;
    QString m_why;
};

// Reads one style, such as "member-site": its introduction field from introduction.<style>, and
// its six contact fields from contact.<style>, each of which needs cleaning and may be cut.
// contact[i] lines up with kContactFields[i].
StyleRules readStyle(RulesReader& reader, const QJsonObject& introduction, const QJsonObject& contact,
                     const char16_t* style)
{
    StyleRules rules;
    rules.introduction = reader.field(introduction.value(QString::fromUtf16(style)), join(QStringLiteral("introduction"), style), true);
    const QString contactPath = join(QStringLiteral("contact"), style);
    // The six keys are spelled out because object() takes an initializer_list. They must stay in
    // step with kContactFields.
    const QJsonObject fields = reader.object(contact.value(QString::fromUtf16(style)), contactPath,
                                             {kContactFields[0].key, kContactFields[1].key, kContactFields[2].key,
                                              kContactFields[3].key, kContactFields[4].key, kContactFields[5].key});
    for (size_t i = 0; i < kContactFields.size(); ++i) {
        const char16_t* key = kContactFields[i].key;
        rules.contact[i] = reader.field(fields.value(QString::fromUtf16(key)), join(contactPath, key), true, true);
    }
    return rules;
}

// The line of a byte offset, counted from 1.
int lineAt(const QByteArray& text, int offset)
{
    return int(text.left(offset).count('\n')) + 1;
}

} // namespace

QByteArray BuiltInPageRulesText()
{
    initRulesResource();
    QFile file(QStringLiteral(":/rules/page_rules.json"));
    // The resource is compiled in, and failing to open it aborts the program rather than returning
    // empty text.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the built-in page rules are missing from the resources");
    return file.readAll();
}

std::shared_ptr<const PageRules> BuiltInPageRules()
{
    // Read and checked only on the first call, with the thread-safe initialisation of a
    // function-local static. Every later call shares the same rules object.
    static const std::shared_ptr<const PageRules> rules = [] {
        const PageRulesLoad load = ReadPageRules(BuiltInPageRulesText(), QString());
        // Refused built-in rules abort the program. The empty path makes their messages name the
        // resource path.
        if (!load.rules)
            qFatal("the built-in page rules are refused: %s", qPrintable(load.error));
        return load.rules;
    }();
    return rules;
}

PageRulesLoad ReadPageRules(const QByteArray& text, const QString& path)
{
    // An empty path stands for the built-in rules, so messages show the resource path. A file's
    // path is shown with native separators.
    const QString shownPath = path.isEmpty() ? QStringLiteral(":/rules/page_rules.json") : QDir::toNativeSeparators(path);
    // Editors on Windows like to start a UTF-8 file with a byte-order mark.
    QByteArray json = text;
    if (json.startsWith("\xEF\xBB\xBF"))
        json.remove(0, 3);
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // The parser's offset is a byte offset into the stripped text. The byte-order mark holds no
    // newline, so the line number is the same for the file.
    if (parseError.error != QJsonParseError::NoError)
        return {nullptr, kRulesError.arg(shownPath, kAtLine.arg(lineAt(json, parseError.offset)),
                                         kNotJson.arg(parseError.errorString()))};

    if (const std::optional<DuplicateKey> duplicate = FirstDuplicateKey(json))
        return {nullptr, kRulesError.arg(shownPath, duplicate->path, kDuplicateKey.arg(duplicate->line))};

    RulesReader reader;
    // A top level that is not an object, such as an array, is passed as an undefined value.
    // object() then refuses it with kNotObject, placed at kWholeFile.
    const QJsonObject top = reader.object(document.isObject() ? QJsonValue(document.object()) : QJsonValue(),
                                          QString(), {u"count", u"result-list", u"introduction", u"contact", u"texts"});
    auto rules = std::make_shared<PageRules>();
    // Only the pattern is kept for the count and result-list fields, since they take no cleaning.
    rules->countPattern = reader.field(top.value(QStringLiteral("count")), QStringLiteral("count"), false).pattern;
    const QJsonObject list = reader.object(top.value(QStringLiteral("result-list")), QStringLiteral("result-list"),
                                           {u"link", u"name", u"province", u"main-business"});
    // Each result-list key is paired with the member it fills, and its path reads e.g.
    // result-list.province.
    for (auto [key, target] : {std::pair{u"link", &rules->linkPattern}, std::pair{u"name", &rules->namePattern},
                               std::pair{u"province", &rules->provincePattern},
                               std::pair{u"main-business", &rules->mainBusinessPattern}})
        *target = reader.field(list.value(QString::fromUtf16(key)), join(QStringLiteral("result-list"), key), false).pattern;

    const QJsonObject introduction = reader.object(top.value(QStringLiteral("introduction")), QStringLiteral("introduction"),
                                                   {u"member-site", u"detail"});
    const QJsonObject contact =
        reader.object(top.value(QStringLiteral("contact")), QStringLiteral("contact"), {u"member-site", u"detail"});
    // Both styles read from the same introduction and contact objects, and each looks up its own
    // key in them.
    rules->memberSite = readStyle(reader, introduction, contact, u"member-site");
    rules->detail = readStyle(reader, introduction, contact, u"detail");

    const QJsonObject texts = reader.object(top.value(QStringLiteral("texts")), QStringLiteral("texts"),
                                            {u"more-info", u"country-code", u"lead-before", u"lead-after"});
    rules->moreInfo = reader.text(texts, QStringLiteral("texts"), u"more-info");
    rules->countryCode = reader.text(texts, QStringLiteral("texts"), u"country-code");
    rules->leadBefore = reader.text(texts, QStringLiteral("texts"), u"lead-before");
    rules->leadAfter = reader.text(texts, QStringLiteral("texts"), u"lead-after");

    // Every step above has run by now, but after the first failure each returned empty. Only that
    // first failure is reported, with its path and reason.
    if (reader.failed())
        return {nullptr, kRulesError.arg(shownPath, reader.where(), reader.why())};
    // The hash is taken over the text as given, byte-order mark included, not over the stripped
    // JSON.
    rules->hash = QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
    // Stored as passed. LoadPageRulesFile passes an absolute path, and the built-in load passes an
    // empty one.
    rules->path = path;
    return {std::move(rules), QString()};
}

PageRulesLoad LoadPageRulesFile(const QString& path)
{
    // A file that is not the rules file would be read whole; none worth reading is this large.
    constexpr qint64 kLargest = 4 * 1024 * 1024;
    // One byte more than allowed is asked for, so a larger file shows up below as bytes.size() >
    // kLargest, while one of exactly 4 MiB is accepted.
    const FileContents file = ReadRegularFile(path, kLargest + 1);
    if (!file.ok())
        return {nullptr, kRulesUnreadable.arg(QDir::toNativeSeparators(path), FileProblemText(file.problem))};
    if (file.bytes.size() > kLargest)
        return {nullptr, kRulesError.arg(QDir::toNativeSeparators(path), kWholeFile, kNotJson.arg(kLargerThan4Mib))};
    // Passing the absolute path makes rules->path absolute whatever path the caller gave.
    return ReadPageRules(file.bytes, QFileInfo(path).absoluteFilePath());
}

QString UserPageRulesPath(const QString& settingsFile)
{
    // For "/cfg/settings.ini" this gives "/cfg/rules.json".
    return QFileInfo(settingsFile).absolutePath() + QStringLiteral("/rules.json");
}

PageRulesLoad ChoosePageRules(const QString& givenFile, const QString& userFile)
{
    // A given file wins and must exist. If it does not, the load is refused rather than falling
    // back to the built-in rules.
    if (!givenFile.isEmpty()) {
        if (!QFileInfo::exists(givenFile))
            return {nullptr, kRulesMissingFile.arg(QDir::toNativeSeparators(givenFile))};
        return LoadPageRulesFile(givenFile);
    }
    // An empty userFile, or a user's file that does not exist, quietly falls back to the built-in
    // rules. A user's file that exists but is refused is returned refused, not replaced.
    if (!userFile.isEmpty() && QFileInfo::exists(userFile))
        return LoadPageRulesFile(userFile);
    return {BuiltInPageRules(), QString()};
}

} // namespace corvane
