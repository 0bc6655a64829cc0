#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumaroo {

enum class AIWritingTone { formal, casual, professional };
enum class AIWritingStyle { wechat, academic, manual, concise, explanatory };
enum class AIMarkdownCommand {
    organizeList,
    fixTable,
    generateTitle,
    summary,
    keyPoints,
    subheadings,
    qualitySuggestions
};
enum class AIReviewTemplate { aiTraceAudit, nativeChineseAudit, deAIRewrite, nativeChineseRewrite };
enum class AIDocumentCommand { summarize, outline, translateDocument, titleIdeas };

// Raw values are the case names; building from a string that names no case gives nothing.
QString rawValue(AIWritingTone value);
QString rawValue(AIWritingStyle value);
QString rawValue(AIMarkdownCommand value);
QString rawValue(AIReviewTemplate value);
QString rawValue(AIDocumentCommand value);
std::optional<AIWritingTone> aiWritingToneFromRawValue(const QString& raw);
std::optional<AIWritingStyle> aiWritingStyleFromRawValue(const QString& raw);
std::optional<AIMarkdownCommand> aiMarkdownCommandFromRawValue(const QString& raw);
std::optional<AIReviewTemplate> aiReviewTemplateFromRawValue(const QString& raw);
std::optional<AIDocumentCommand> aiDocumentCommandFromRawValue(const QString& raw);
QList<AIWritingTone> allAIWritingTones();
QList<AIWritingStyle> allAIWritingStyles();
QList<AIMarkdownCommand> allAIMarkdownCommands();
QList<AIReviewTemplate> allAIReviewTemplates();
QList<AIDocumentCommand> allAIDocumentCommands();

// Localised titles, looked up afresh on every call.
QString title(AIWritingTone value);
QString title(AIWritingStyle value);
QString title(AIMarkdownCommand value);
QString title(AIReviewTemplate value);
QString title(AIDocumentCommand value);

// The built-in review prompt of a template: its role text, a blank line and its task text.
QString defaultPrompt(AIReviewTemplate reviewTemplate);
QString reviewRoleText(AIReviewTemplate reviewTemplate);
QString reviewTaskText(AIReviewTemplate reviewTemplate);
// The user prompt of a review: the trimmed override (or the default prompt) and the input under a heading.
QString reviewUserPrompt(AIReviewTemplate reviewTemplate, const QString& input,
                         const std::optional<QString>& override = std::nullopt);
// Earlier built-in prompts that a stored prompt may still hold; none for some templates.
std::optional<QString> retiredDefaultPrompt(AIReviewTemplate reviewTemplate);

// One request to the assistant: a kind and, for the five grouped kinds, its payload.
struct AITextAction {
    enum class Kind {
        polish,
        proofread,
        shorten,
        expand,
        translate,
        tone,
        style,
        markdown,
        review,
        document,
        customInstruction
    };

    Kind kind = Kind::polish;
    // The payload's case as an integer of its own enumeration; 0 for the kinds without payload.
    int payload = 0;

    static AITextAction polish() { return {Kind::polish, 0}; }
    static AITextAction proofread() { return {Kind::proofread, 0}; }
    static AITextAction shorten() { return {Kind::shorten, 0}; }
    static AITextAction expand() { return {Kind::expand, 0}; }
    static AITextAction translate() { return {Kind::translate, 0}; }
    static AITextAction tone(AIWritingTone value) { return {Kind::tone, static_cast<int>(value)}; }
    static AITextAction style(AIWritingStyle value) { return {Kind::style, static_cast<int>(value)}; }
    static AITextAction markdown(AIMarkdownCommand value) { return {Kind::markdown, static_cast<int>(value)}; }
    static AITextAction review(AIReviewTemplate value) { return {Kind::review, static_cast<int>(value)}; }
    static AITextAction document(AIDocumentCommand value) { return {Kind::document, static_cast<int>(value)}; }
    static AITextAction customInstruction() { return {Kind::customInstruction, 0}; }

    std::optional<AIReviewTemplate> reviewTemplate() const;
    std::optional<AIMarkdownCommand> markdownCommand() const;
    bool isDocumentCommand() const { return kind == Kind::document; }

    QString id() const;
    QString titleKey() const;
    QString title() const;
    QString symbolName() const;
    // Whether the result may stand in for its input; reports and lists of ideas never do.
    bool allowsReplace() const;

    QString taskPrompt(const std::optional<QString>& customInstruction = std::nullopt) const;
    QString userPrompt(const QString& input, const std::optional<QString>& customInstruction,
                       const QStringList& localFindings, const std::optional<QString>& reviewPromptOverride) const;

    static QList<AITextAction> primaryActions();
    static QList<AITextAction> reviewActions();
    static QList<AITextAction> toneActions();
    static QList<AITextAction> styleActions();
    static QList<AITextAction> markdownActions();
    static QList<AITextAction> documentActions();
    static QList<AITextAction> allActions();

    bool operator==(const AITextAction&) const = default;
};

size_t qHash(const AITextAction& action, size_t seed = 0);

// The fixed system prompts: English for every action but the reviews, Chinese for the reviews.
QString aiWritingSystemPrompt();
QString aiReviewSystemPrompt();

} // namespace lumaroo
