/*
 * Derives everything about an assistant action from two numbers, its kind and a payload:
 * identifier, title, symbol, whether the result may replace the text, and the prompts. The payload
 * is the enum value within the kind's group and serves as index into the name, symbol and prompt
 * tables, so enums and tables must keep the same order. userPrompt() builds the message: reviews
 * go through reviewUserPrompt(), other kinds through taskPrompt() with the input and any local
 * findings appended. The action lists are generated from the name tables.
 */
#include "ai/prompts/AITextAction.h"

#include "ai/prompts/AIPromptTexts.h"
#include "platform/localization/Localization.h"

#include <QHashFunctions>

#include <array>

namespace lumaroo {

namespace {

// In these tables the position is the enum value: rawValue() indexes with it and fromName() casts
// the index back. The strings also become parts of action ids and localization keys, so renaming
// one changes those too.
constexpr std::array toneNames{"formal", "casual", "professional"};
constexpr std::array styleNames{"wechat", "academic", "manual", "concise", "explanatory"};
constexpr std::array markdownNames{"organizeList", "fixTable",    "generateTitle",     "summary",
                                   "keyPoints",    "subheadings", "qualitySuggestions"};
constexpr std::array reviewNames{"aiTraceAudit", "nativeChineseAudit", "deAIRewrite", "nativeChineseRewrite"};
constexpr std::array documentNames{"summarize", "outline", "translateDocument", "titleIdeas"};

// Matches the whole name, case included, and gives nothing for an unknown one instead of falling
// back to a default. "academic" is found at index 1 of styleNames and becomes the AIWritingStyle
// with value 1.
template <typename Enum, size_t N>
std::optional<Enum> fromName(const std::array<const char*, N>& names, const QString& raw)
{
    for (size_t i = 0; i < N; ++i) {
        if (raw == QLatin1String(names[i]))
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

// The array is passed only for its length, which the compiler deduces as N, so a name added to a
// table lengthens the list of cases by itself.
template <typename Enum, size_t N> QList<Enum> allCases(const std::array<const char*, N>&)
{
    QList<Enum> cases;
    for (size_t i = 0; i < N; ++i)
        cases.append(static_cast<Enum>(i));
    return cases;
}

QString trimmed(const QString& text)
{
    return text.trimmed();
}

// P6…P24 by payload: the task prompts are numbered in catalogue order within each group.
constexpr int tonePromptBase = 5;
// Each base is the one before plus the size of that group: 5 + 3 tones = 8, 8 + 5 styles = 13, 13
// + 7 Markdown commands = 20, 20 + 4 document commands = 24. Adding a case to a group moves every
// base after it.
constexpr int stylePromptBase = 8;
constexpr int markdownPromptBase = 13;
constexpr int documentPromptBase = 20;
constexpr int customPromptIndex = 24;

} // namespace

QString rawValue(AIWritingTone value)
{
    return QLatin1String(toneNames[static_cast<size_t>(value)]);
}
QString rawValue(AIWritingStyle value)
{
    return QLatin1String(styleNames[static_cast<size_t>(value)]);
}
QString rawValue(AIMarkdownCommand value)
{
    return QLatin1String(markdownNames[static_cast<size_t>(value)]);
}
QString rawValue(AIReviewTemplate value)
{
    return QLatin1String(reviewNames[static_cast<size_t>(value)]);
}
QString rawValue(AIDocumentCommand value)
{
    return QLatin1String(documentNames[static_cast<size_t>(value)]);
}

std::optional<AIWritingTone> aiWritingToneFromRawValue(const QString& raw)
{
    return fromName<AIWritingTone>(toneNames, raw);
}
std::optional<AIWritingStyle> aiWritingStyleFromRawValue(const QString& raw)
{
    return fromName<AIWritingStyle>(styleNames, raw);
}
std::optional<AIMarkdownCommand> aiMarkdownCommandFromRawValue(const QString& raw)
{
    return fromName<AIMarkdownCommand>(markdownNames, raw);
}
std::optional<AIReviewTemplate> aiReviewTemplateFromRawValue(const QString& raw)
{
    return fromName<AIReviewTemplate>(reviewNames, raw);
}
std::optional<AIDocumentCommand> aiDocumentCommandFromRawValue(const QString& raw)
{
    return fromName<AIDocumentCommand>(documentNames, raw);
}

QList<AIWritingTone> allAIWritingTones()
{
    return allCases<AIWritingTone>(toneNames);
}
QList<AIWritingStyle> allAIWritingStyles()
{
    return allCases<AIWritingStyle>(styleNames);
}
QList<AIMarkdownCommand> allAIMarkdownCommands()
{
    return allCases<AIMarkdownCommand>(markdownNames);
}
QList<AIReviewTemplate> allAIReviewTemplates()
{
    return allCases<AIReviewTemplate>(reviewNames);
}
QList<AIDocumentCommand> allAIDocumentCommands()
{
    return allCases<AIDocumentCommand>(documentNames);
}

// Builds the same key as AITextAction::titleKey() does for the matching action, such as
// "ai.tone.formal", so a menu entry and its action share one translation. The overloads below
// follow the same pattern.
QString title(AIWritingTone value)
{
    return localizedString(QStringLiteral("ai.tone.") + rawValue(value));
}
QString title(AIWritingStyle value)
{
    return localizedString(QStringLiteral("ai.style.") + rawValue(value));
}
QString title(AIMarkdownCommand value)
{
    return localizedString(QStringLiteral("ai.markdown.") + rawValue(value));
}
QString title(AIReviewTemplate value)
{
    return localizedString(QStringLiteral("ai.review.") + rawValue(value));
}
QString title(AIDocumentCommand value)
{
    return localizedString(QStringLiteral("ai.document.") + rawValue(value));
}

// The table is read without a range check, so the value must be a real enumerator; the same holds
// for the two other lookups below.
QString reviewRoleText(AIReviewTemplate reviewTemplate)
{
    return QString::fromUtf8(aiprompts::reviewTexts[static_cast<size_t>(reviewTemplate)].role);
}

QString reviewTaskText(AIReviewTemplate reviewTemplate)
{
    return QString::fromUtf8(aiprompts::reviewTexts[static_cast<size_t>(reviewTemplate)].task);
}

// The complete prompt used when the user has no override, with a blank line between role and task.
QString defaultPrompt(AIReviewTemplate reviewTemplate)
{
    return reviewRoleText(reviewTemplate) + QStringLiteral("\n\n") + reviewTaskText(reviewTemplate);
}

std::optional<QString> retiredDefaultPrompt(AIReviewTemplate reviewTemplate)
{
    const char* retired = aiprompts::reviewTexts[static_cast<size_t>(reviewTemplate)].retired;
    // True for nativeChineseAudit alone. Decoding the null pointer would give an empty string,
    // which a caller could not tell from an existing but empty prompt.
    if (retired == nullptr)
        return std::nullopt;
    return QString::fromUtf8(retired);
}

// An override replaces role and task together, and one made of white space counts as none. The
// input is appended as it is, without trimming, so its leading and trailing Markdown white space
// survives.
QString reviewUserPrompt(AIReviewTemplate reviewTemplate, const QString& input, const std::optional<QString>& override)
{
    const QString trimmedOverride = override ? trimmed(*override) : QString();
    const QString prompt = trimmedOverride.isEmpty() ? defaultPrompt(reviewTemplate) : trimmedOverride;
    return prompt + QString::fromUtf8("\n\n待处理文本:\n") + input;
}

// The payload means something only together with the kind: 1 is nativeChineseAudit for a review
// but fixTable for a Markdown command. Checking the kind first keeps a foreign number from being
// cast.
std::optional<AIReviewTemplate> AITextAction::reviewTemplate() const
{
    if (kind != Kind::review)
        return std::nullopt;
    return static_cast<AIReviewTemplate>(payload);
}

std::optional<AIMarkdownCommand> AITextAction::markdownCommand() const
{
    if (kind != Kind::markdown)
        return std::nullopt;
    return static_cast<AIMarkdownCommand>(payload);
}

// Kinds with a payload put their group before the raw name, so tone with payload 1 is
// "tone.casual"; the others are a single word. The group prefix keeps ids apart when two groups
// use the same name.
QString AITextAction::id() const
{
    switch (kind) {
    case Kind::polish:
        return QStringLiteral("polish");
    case Kind::proofread:
        return QStringLiteral("proofread");
    case Kind::shorten:
        return QStringLiteral("shorten");
    case Kind::expand:
        return QStringLiteral("expand");
    case Kind::translate:
        return QStringLiteral("translate");
    case Kind::tone:
        return QStringLiteral("tone.") + rawValue(static_cast<AIWritingTone>(payload));
    case Kind::style:
        return QStringLiteral("style.") + rawValue(static_cast<AIWritingStyle>(payload));
    case Kind::markdown:
        return QStringLiteral("markdown.") + rawValue(static_cast<AIMarkdownCommand>(payload));
    case Kind::review:
        return QStringLiteral("review.") + rawValue(static_cast<AIReviewTemplate>(payload));
    case Kind::document:
        return QStringLiteral("document.") + rawValue(static_cast<AIDocumentCommand>(payload));
    case Kind::customInstruction:
        return QStringLiteral("customInstruction");
    }
    return {};
}

// Ids of grouped kinds already contain their group, so "tone.casual" becomes "ai.tone.casual".
// Kinds without a payload get "action" in its place, as in "ai.action.polish".
QString AITextAction::titleKey() const
{
    switch (kind) {
    case Kind::tone:
    case Kind::style:
    case Kind::markdown:
    case Kind::review:
    case Kind::document:
        return QStringLiteral("ai.") + id();
    default:
        return QStringLiteral("ai.action.") + id();
    }
}

QString AITextAction::title() const
{
    return localizedString(titleKey());
}

QString AITextAction::symbolName() const
{
    // These tables are indexed by payload and must follow the enumerator order of their group.
    // Tone and style have no table, as all their cases share one symbol per group.
    static constexpr std::array markdownSymbols{"list.bullet.indent", "tablecells", "textformat.size",
                                                "text.quote",         "checklist",  "numbered.square",
                                                "checkmark.seal"};
    static constexpr std::array reviewSymbols{"checkmark.seal", "text.magnifyingglass", "eraser", "text.bubble"};
    static constexpr std::array documentSymbols{"doc.text.below.ecg", "list.bullet.rectangle", "globe", "lightbulb"};
    switch (kind) {
    case Kind::polish:
        return QStringLiteral("wand.and.stars");
    case Kind::proofread:
        return QStringLiteral("checkmark.circle");
    case Kind::shorten:
        return QStringLiteral("arrow.down.right.and.arrow.up.left");
    case Kind::expand:
        return QStringLiteral("arrow.up.left.and.arrow.down.right");
    case Kind::translate:
        return QStringLiteral("character.bubble");
    case Kind::tone:
        return QStringLiteral("slider.horizontal.3");
    case Kind::style:
        return QStringLiteral("paintbrush");
    case Kind::markdown:
        return QLatin1String(markdownSymbols[static_cast<size_t>(payload)]);
    case Kind::review:
        return QLatin1String(reviewSymbols[static_cast<size_t>(payload)]);
    case Kind::document:
        return QLatin1String(documentSymbols[static_cast<size_t>(payload)]);
    case Kind::customInstruction:
        return QStringLiteral("slider.horizontal.below.rectangle");
    }
    return {};
}

// Tells whether the result may take the place of the source text. Audits and quality suggestions
// are remarks about the text, and a summary, an outline or title ideas for the document would
// overwrite the document itself, so these are refused. A new kind without a case of its own is
// allowed by default.
bool AITextAction::allowsReplace() const
{
    switch (kind) {
    case Kind::review: {
        const auto reviewKind = static_cast<AIReviewTemplate>(payload);
        return reviewKind != AIReviewTemplate::aiTraceAudit && reviewKind != AIReviewTemplate::nativeChineseAudit;
    }
    case Kind::document:
        return static_cast<AIDocumentCommand>(payload) == AIDocumentCommand::translateDocument;
    case Kind::markdown:
        return static_cast<AIMarkdownCommand>(payload) != AIMarkdownCommand::qualitySuggestions;
    default:
        return true;
    }
}

// Gives the instruction alone, without the user's text. For a review it is the task without its
// role, so the full review message has to come from userPrompt().
QString AITextAction::taskPrompt(const std::optional<QString>& customInstruction) const
{
    const auto prompt = [](int index) { return QString::fromUtf8(aiprompts::taskPrompts[index]); };
    switch (kind) {
    case Kind::polish:
        return prompt(0);
    case Kind::proofread:
        return prompt(1);
    case Kind::shorten:
        return prompt(2);
    case Kind::expand:
        return prompt(3);
    case Kind::translate:
        return prompt(4);
    case Kind::tone:
        // Casual has payload 1, so this reads index 5 + 1 = 6, which is P7, the relaxed tone.
        return prompt(tonePromptBase + payload);
    case Kind::style:
        return prompt(stylePromptBase + payload);
    case Kind::markdown:
        // The last Markdown command, qualitySuggestions, has payload 6 and reads index 13 + 6 =
        // 19, which is P20.
        return prompt(markdownPromptBase + payload);
    case Kind::document:
        return prompt(documentPromptBase + payload);
    case Kind::review:
        return reviewTaskText(static_cast<AIReviewTemplate>(payload));
    case Kind::customInstruction: {
        // An absent and a blank instruction are treated alike: both fall back to P25, so the model
        // never gets an empty task.
        const QString instruction = customInstruction ? trimmed(*customInstruction) : QString();
        return instruction.isEmpty() ? prompt(customPromptIndex) : instruction;
    }
    }
    return {};
}

QString AITextAction::userPrompt(const QString& input, const std::optional<QString>& customInstruction,
                                 const QStringList& localFindings,
                                 const std::optional<QString>& reviewPromptOverride) const
{
    // Reviews leave here, so customInstruction and localFindings have no effect on them, and the
    // override has none on the other kinds.
    if (const auto reviewKind = reviewTemplate())
        return reviewUserPrompt(*reviewKind, input, reviewPromptOverride);
    QString prompt = taskPrompt(customInstruction) + QStringLiteral("\n\nText:\n") + input;
    // Findings follow the input as one bullet each; without any, their heading is left out as
    // well.
    if (!localFindings.isEmpty()) {
        QStringList lines;
        for (const QString& finding : localFindings)
            lines.append(QStringLiteral("- ") + finding);
        prompt += QStringLiteral("\n\nLocal Markdown checks detected:\n") + lines.join(QLatin1Char('\n'));
    }
    return prompt;
}

QList<AITextAction> AITextAction::primaryActions()
{
    return {polish(), proofread(), shorten(), expand(), translate()};
}

namespace {

// `make` is a plain function pointer, so it has to be a static factory of AITextAction; its
// parameter type must match the element type of the list. The result keeps the order of the
// payloads.
template <typename Payload> QList<AITextAction> actionsOf(const QList<Payload>& payloads, AITextAction (*make)(Payload))
{
    QList<AITextAction> actions;
    for (const Payload payload : payloads)
        actions.append(make(payload));
    return actions;
}

} // namespace

QList<AITextAction> AITextAction::reviewActions()
{
    return actionsOf(allAIReviewTemplates(), &AITextAction::review);
}

QList<AITextAction> AITextAction::toneActions()
{
    return actionsOf(allAIWritingTones(), &AITextAction::tone);
}

QList<AITextAction> AITextAction::styleActions()
{
    return actionsOf(allAIWritingStyles(), &AITextAction::style);
}

QList<AITextAction> AITextAction::markdownActions()
{
    return actionsOf(allAIMarkdownCommands(), &AITextAction::markdown);
}

QList<AITextAction> AITextAction::documentActions()
{
    return actionsOf(allAIDocumentCommands(), &AITextAction::document);
}

// Covers each kind, with the direct actions first and the custom instruction last. A new case in
// an existing group arrives through its name table, but a new group has to be added here by hand.
QList<AITextAction> AITextAction::allActions()
{
    return primaryActions() + reviewActions() + toneActions() + styleActions() + markdownActions() + documentActions() +
           QList<AITextAction>{customInstruction()};
}

// Both fields go into the hash, since a tone and a style with payload 0 differ only in their kind.
size_t qHash(const AITextAction& action, size_t seed)
{
    return qHashMulti(seed, static_cast<int>(action.kind), action.payload);
}

QString aiWritingSystemPrompt()
{
    return QString::fromUtf8(aiprompts::writingSystemPromptText);
}

QString aiReviewSystemPrompt()
{
    return QString::fromUtf8(aiprompts::reviewSystemPromptText);
}

} // namespace lumaroo
