/*
 * Fixes the catalogue of writing actions and the prompts they build. Prompts come in two layers:
 * taskPrompt gives the instruction, and userPrompt joins it with the input and, for some actions,
 * with findings or a prompt that takes the default's place. Many expected strings are put together
 * from the same functions, so those tests hold the joins and fallbacks, while literal byte sizes
 * hold the long texts.
 */
#include "ai/prompts/AITextAction.h"

#include <gtest/gtest.h>

#include <QSet>

namespace lumaroo {
namespace {

TEST(AITextAction, CatalogueOrderIdentifiersAndTitleKeys)
{
    const QList<AITextAction> all = AITextAction::allActions();
    // Stops the test on a wrong size, because the lookups below index up to 28 and would run past
    // a shorter list.
    ASSERT_EQ(all.size(), 29);
    EXPECT_EQ(all[5], AITextAction::review(AIReviewTemplate::aiTraceAudit));
    EXPECT_EQ(all[9], AITextAction::tone(AIWritingTone::formal));
    EXPECT_EQ(all[28], AITextAction::customInstruction());

    struct Case {
        int index;
        const char* id;
        const char* titleKey;
        const char* symbol;
    };
    // Spot checks by position. An entry added earlier in the catalogue shifts the later ones: one
    // more action before tone.professional moves it from 11 to 12.
    const Case cases[] = {
        {0, "polish", "ai.action.polish", "wand.and.stars"},
        {4, "translate", "ai.action.translate", "character.bubble"},
        {6, "review.nativeChineseAudit", "ai.review.nativeChineseAudit", "text.magnifyingglass"},
        {11, "tone.professional", "ai.tone.professional", "slider.horizontal.3"},
        {16, "style.explanatory", "ai.style.explanatory", "paintbrush"},
        {23, "markdown.qualitySuggestions", "ai.markdown.qualitySuggestions", "checkmark.seal"},
        {26, "document.translateDocument", "ai.document.translateDocument", "globe"},
        {28, "customInstruction", "ai.action.customInstruction", "slider.horizontal.below.rectangle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(all[c.index].id(), QLatin1String(c.id));
        EXPECT_EQ(all[c.index].titleKey(), QLatin1String(c.titleKey));
        EXPECT_EQ(all[c.index].symbolName(), QLatin1String(c.symbol));
    }

    QSet<QString> ids;
    for (const AITextAction& action : all)
        ids.insert(action.id());
    EXPECT_EQ(ids.size(), 29) << "identifiers are unique, also where symbols are shared";
    EXPECT_NE(AITextAction::tone(AIWritingTone::formal), AITextAction::tone(AIWritingTone::casual));
}

TEST(AITextAction, PayloadsBuildOnlyFromExactCaseNames)
{
    // Matching is case-sensitive: fixTable is found, while FixTable and the empty string give
    // nullopt.
    EXPECT_EQ(aiMarkdownCommandFromRawValue("fixTable"), AIMarkdownCommand::fixTable);
    EXPECT_EQ(aiMarkdownCommandFromRawValue("FixTable"), std::nullopt);
    EXPECT_EQ(aiMarkdownCommandFromRawValue(""), std::nullopt);
    for (const auto value : allAIReviewTemplates())
        EXPECT_EQ(aiReviewTemplateFromRawValue(rawValue(value)), value);
}

TEST(AITextAction, ReplaceIsRefusedForReportsAndIdeaLists)
{
    // Collected in catalogue order and compared as a list, so order counts as well as membership.
    QStringList refused;
    for (const AITextAction& action : AITextAction::allActions()) {
        if (!action.allowsReplace())
            refused.append(action.id());
    }
    EXPECT_EQ(refused, (QStringList{"review.aiTraceAudit", "review.nativeChineseAudit", "markdown.qualitySuggestions",
                                    "document.summarize", "document.outline", "document.titleIdeas"}));
}

TEST(AITextAction, FixedPromptsHaveTheirExactBytes)
{
    // Sizes are in UTF-8 bytes, where a common Chinese character takes three and an ASCII letter
    // one. An intended change of wording needs new sizes here.
    EXPECT_EQ(aiWritingSystemPrompt().toUtf8().size(), 556);
    EXPECT_EQ(aiReviewSystemPrompt().toUtf8().size(), 394);
    struct Case {
        AIReviewTemplate reviewTemplate;
        int roleBytes;
        int taskBytes;
    };
    const Case cases[] = {{AIReviewTemplate::aiTraceAudit, 827, 467},
                          {AIReviewTemplate::nativeChineseAudit, 858, 782},
                          {AIReviewTemplate::deAIRewrite, 896, 219},
                          {AIReviewTemplate::nativeChineseRewrite, 738, 251}};
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.reviewTemplate).toStdString());
        EXPECT_EQ(reviewRoleText(c.reviewTemplate).toUtf8().size(), c.roleBytes);
        EXPECT_EQ(reviewTaskText(c.reviewTemplate).toUtf8().size(), c.taskBytes);
        // The default prompt is the role, two bytes of separator and the task; for aiTraceAudit
        // that is 827 + 2 + 467 = 1296.
        EXPECT_EQ(defaultPrompt(c.reviewTemplate).toUtf8().size(), c.roleBytes + 2 + c.taskBytes);
        // The action's own task prompt leaves the role out; userPrompt puts the two together.
        EXPECT_EQ(AITextAction::review(c.reviewTemplate).taskPrompt(), reviewTaskText(c.reviewTemplate));
    }
    EXPECT_EQ(retiredDefaultPrompt(AIReviewTemplate::nativeChineseAudit), std::nullopt);
    EXPECT_TRUE(retiredDefaultPrompt(AIReviewTemplate::deAIRewrite)->contains(QString::fromUtf8("模型生成的中文稿件")));
}

TEST(AITextAction, CustomInstructionIsTrimmedAndOnlyReachesItsOwnAction)
{
    const auto custom = AITextAction::customInstruction();
    EXPECT_EQ(custom.taskPrompt(QStringLiteral("  Make every sentence shorter.\n")),
              QStringLiteral("Make every sentence shorter."));
    const QString p25 =
        QStringLiteral("Improve the selected text while preserving its Markdown structure and original meaning.");
    // An instruction of nothing but whitespace is empty after trimming and falls back to the same
    // default as passing none.
    EXPECT_EQ(custom.taskPrompt(QStringLiteral(" \n \n")), p25);
    EXPECT_EQ(custom.taskPrompt(), p25);
    EXPECT_EQ(AITextAction::polish().taskPrompt(QStringLiteral("Shout")), AITextAction::polish().taskPrompt());
    EXPECT_TRUE(AITextAction::polish().taskPrompt().startsWith("Improve clarity, flow"));
}

TEST(AITextAction, UserPromptsAssembleTaskInputAndFindings)
{
    const QString p20 = AITextAction::markdown(AIMarkdownCommand::qualitySuggestions).taskPrompt();
    // Findings follow the text under their own heading, one bullet each, with no newline after the
    // last.
    EXPECT_EQ(AITextAction::markdown(AIMarkdownCommand::qualitySuggestions)
                  .userPrompt("x", std::nullopt, {"a", "b"}, std::nullopt),
              p20 + "\n\nText:\nx\n\nLocal Markdown checks detected:\n- a\n- b");
    // Shorten uses neither the instruction nor the fourth argument. Empty input keeps its Text
    // heading, and an empty findings list adds no section.
    EXPECT_EQ(AITextAction::shorten().userPrompt("", QStringLiteral("ignored"), {}, QStringLiteral("ignored")),
              AITextAction::shorten().taskPrompt() + "\n\nText:\n");

    const QString heading = QString::fromUtf8("\n\n待处理文本:\n");
    const auto deAI = AITextAction::review(AIReviewTemplate::deAIRewrite);
    // This review puts role and task before the Chinese heading and leaves out both the
    // instruction and the finding passed in.
    EXPECT_EQ(deAI.userPrompt("abc", QStringLiteral("x"), {"finding"}, std::nullopt),
              reviewRoleText(AIReviewTemplate::deAIRewrite) + "\n\n" + reviewTaskText(AIReviewTemplate::deAIRewrite) +
                  heading + "abc");

    const auto audit = AITextAction::review(AIReviewTemplate::aiTraceAudit);
    // The fourth argument can replace the default prompt, but it is trimmed first, so a blank one
    // yields to the default.
    EXPECT_EQ(audit.userPrompt("in", std::nullopt, {}, QStringLiteral(" \n ")),
              defaultPrompt(AIReviewTemplate::aiTraceAudit) + heading + "in");
    // With real text it takes the place of role and task together; only the heading and the input
    // follow.
    EXPECT_EQ(audit.userPrompt("in", std::nullopt, {}, QString::fromUtf8("  请只列出问题。 ")),
              QString::fromUtf8("请只列出问题。") + heading + "in");
}

} // namespace
} // namespace lumaroo
