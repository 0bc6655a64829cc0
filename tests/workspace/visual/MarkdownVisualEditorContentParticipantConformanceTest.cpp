/*
 * Checks that the visual participant keeps the promises an editor makes to the shared content
 * boundary. It must report its confirmed source and caret when idle, refuse a snapshot when the
 * view cannot be trusted to match, and accept an acknowledgement only if it restates the current
 * state. Replacements made by the owner must reach the view, as a paragraph update where possible,
 * and must leave the acknowledged state alone when they fail. The last tests cover detached input
 * and the paragraph update on its own.
 */
#include "workspace/editing/WorkspaceEditorContent.h"
#include "workspace/tabs/WorkspaceTabs.h"
#include "workspace/visual/VisualParticipantFixture.h"
#include "workspace/visual/WorkspaceEditorRoutes.h"

namespace lumaroo {
namespace {

using namespace test;

// The markup makes source and display offsets differ: the "b" of "bold" is at source offset 16,
// behind a heading marker and two asterisks that belong to the source syntax.
const QString document = QStringLiteral("# Title\n\nSome **bold** text.\n");

TEST(MarkdownVisualEditorContentParticipantConformance, AnIdleViewReportsItsConfirmedSourceAndCaret)
{
    const MarkdownVisualProjection projection(document);
    // The view works in display offsets, so the source position has to be converted before it can
    // be selected there. The snapshot must convert it back, giving {16, 4} in the source.
    const qsizetype boldStart = projection.convertLocation(document.indexOf(u'b'), false);
    VisualParticipantFixture f(document, boldStart);
    f.surface->select({boldStart, 4});
    const DocumentTextRange sourceSelection{document.indexOf(u'b'), 4};

    const MarkdownEditorContentSnapshot snapshot = f.participant->confirmedSnapshot();
    EXPECT_EQ(snapshot.documentID, f.id);
    EXPECT_EQ(snapshot.text, document);
    EXPECT_EQ(snapshot.acknowledgedText, document);
    EXPECT_EQ(snapshot.selection, sourceSelection);
    EXPECT_FALSE(snapshot.hasPendingChanges);
    EXPECT_TRUE(snapshot.isFocused);
    // The selected word is on the third source line, so line and column are evidently not worked
    // out from the selection.
    EXPECT_EQ(snapshot.line, 1);
    EXPECT_EQ(snapshot.column, 1);
    EXPECT_FALSE(snapshot.projectedInput.has_value());

    // Against a known owner state: the same snapshot when the owner holds exactly that.
    const DocumentTextRange ownerSelection = f.tab(f.id).editingState.session.selection;
    EXPECT_TRUE(f.participant->snapshotBeforeRestore(f.id, document, ownerSelection).matchesExactly(snapshot));
    struct Case {
        const char* name;
        QUuid documentID;
        QString expected;
        QString ownerSource;
        DocumentTextRange ownerSelection;
        std::string error;
    };
    // Each case alters one argument of an otherwise valid call. The error tells which side is out
    // of step: unconfirmed input if the expected text is not what the view projects, owner changed
    // if the claimed text or selection is not what the session holds.
    const QList<Case> cases = {
        {"other document", QUuid::createUuid(), document, document, ownerSelection, named(BoundaryCase::wrongDocument)},
        {"other projection source", f.id, document + u'x', document, ownerSelection,
         named(ParticipantCase::unconfirmedInput)},
        {"owner holds other text", f.id, document, document + u'x', ownerSelection,
         named(ParticipantCase::ownerChanged)},
        {"owner has another selection", f.id, document, document, {0, 1}, named(ParticipantCase::ownerChanged)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusal([&] {
                      f.participant->confirmedSnapshot(c.documentID, c.expected, c.ownerSource, c.ownerSelection);
                  }),
                  c.error);
    }
}

TEST(MarkdownVisualEditorContentParticipantConformance, AViewThatCannotVouchForItsTextRefusesItsSnapshot)
{
    // The same state is put to three calls because they may refuse it for different reasons. With
    // an open composition, the plain snapshot reports input in progress, while the two calls made
    // ahead of a restore or a replacement report unconfirmed input.
    struct Case {
        const char* name;
        std::function<void(VisualParticipantFixture&)> arrange;
        std::string confirmed;     // the confirmed snapshot
        std::string beforeRestore; // against the owner state a restore brings
        // What is expected when the owner is about to replace the text and asks for the view's
        // state first.
        std::string beforeReplacement;
    };
    const QList<Case> cases = {
        {"composing",
         [](VisualParticipantFixture& f) {
             f.participant->beginComposition({1, 0});
         },
         named(BoundaryCase::inputInProgress), named(ParticipantCase::unconfirmedInput),
         named(ParticipantCase::unconfirmedInput)},
        {"typed but not submitted",
         [](VisualParticipantFixture& f) {
             f.propose({1, 0}, QStringLiteral("x"));
         },
         named(BoundaryCase::unconfirmedNativeText), named(ParticipantCase::unconfirmedInput),
         named(ParticipantCase::unconfirmedInput)},
        {"marked text", [](VisualParticipantFixture& f) { f.surface->view.hasMarkedText = true; },
         named(BoundaryCase::inputInProgress), named(BoundaryCase::inputInProgress),
         named(BoundaryCase::inputInProgress)},
        {"changed behind the participant",
         [](VisualParticipantFixture& f) {
             f.surface->type({0, 0}, "q");
         },
         named(ParticipantCase::unconfirmedInput), named(ParticipantCase::unconfirmedInput),
         named(ParticipantCase::unconfirmedInput)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualParticipantFixture f(QStringLiteral("hello world\n"), 1);
        // Read before the view is disturbed, so the owner state passed in is correct and the
        // refusal can only come from the view.
        const DocumentTextRange selection = f.tab(f.id).editingState.session.selection;
        c.arrange(f);
        EXPECT_EQ(refusal([&] { f.participant->confirmedSnapshot(); }), c.confirmed);
        EXPECT_EQ(refusal([&] { f.participant->snapshotBeforeRestore(f.id, f.source(), selection); }), c.beforeRestore);
        EXPECT_EQ(refusal([&] {
                      f.participant->snapshotBeforeReplacement(f.id, f.source(), QStringLiteral("new\n"), {0, 0});
                  }),
                  c.beforeReplacement);
    }
}

// With nothing staged there is no edit to confirm, so the only acceptable acknowledgement is one
// that says what the view already shows. Anything else would claim a change that the participant
// never asked for.
TEST(MarkdownVisualEditorContentParticipantConformance, AnAcknowledgementWithNothingStagedMustRestateTheView)
{
    VisualParticipantFixture f(QStringLiteral("hello world\n"), 3);
    const MarkdownEditorContentSnapshot own = f.participant->confirmedSnapshot();
    const MarkdownVisualProjection projection = f.participant->projection();
    const auto acknowledgedRevision = f.participant->acknowledgedRevision();

    f.participant->acknowledge(own);
    // Restating the current state is a no-op: nothing is installed, and the projection and the
    // acknowledged revision stay the same.
    EXPECT_TRUE(f.surface->installs.isEmpty());
    EXPECT_EQ(f.participant->projection(), projection);
    EXPECT_EQ(f.participant->acknowledgedRevision(), acknowledgedRevision);

    struct Case {
        const char* name;
        std::function<void(MarkdownEditorContentSnapshot&)> change;
    };
    const QList<Case> cases = {
        {"pending", [](MarkdownEditorContentSnapshot& s) { s.hasPendingChanges = true; }},
        {"other text", [](MarkdownEditorContentSnapshot& s) { s.text = QStringLiteral("other\n"); }},
        {"other selection",
         [](MarkdownEditorContentSnapshot& s) {
             s.selection = {0, 0};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the participant's own snapshot, which was accepted above, so the
        // single altered field is what causes the refusal.
        MarkdownEditorContentSnapshot changed = own;
        c.change(changed);
        EXPECT_EQ(refusal([&] { f.participant->acknowledge(changed); }),
                  named(ParticipantCase::unexpectedAcknowledgement));
    }
    // A staged edit that is not being submitted is never acknowledged.
    f.propose({3, 0}, QStringLiteral("x"));
    // The very snapshot that was accepted earlier is refused now, because a staged edit exists and
    // no submission is under way. The edit has to survive, or the typed text would be lost without
    // a word.
    EXPECT_EQ(refusal([&] { f.participant->acknowledge(own); }), named(ParticipantCase::unexpectedAcknowledgement));
    EXPECT_TRUE(f.participant->pending().has_value());
}

TEST(MarkdownVisualEditorContentParticipantConformance, OneParagraphReplacedByOneIsInstalledAsAParagraphUpdate)
{
    struct Case {
        const char* name;
        QString source;
        QList<DocumentTextPatch> patches; // none: a whole replacement without patches
        // True if the view should receive an update limited to one paragraph, false if the whole
        // display is installed again.
        bool paragraph;
    };
    // Builds a patch at the first occurrence of the expected text, which must be present. For
    // "word" in the paragraphs text this gives the range {20, 4}.
    const auto patch = [](const QString& text, const QString& expected, const QString& replacement) {
        return DocumentTextPatch{{text.indexOf(expected), expected.size()}, expected, replacement};
    };
    const QString paragraphs = QStringLiteral("First para.\n\nSecond word here.\n");
    const QString heading = QStringLiteral("# Title\n\nbody\n");
    const QString list = QStringLiteral("- item one\n- item two\n");
    const QString two = QStringLiteral("one\n\ntwo\n");
    const QString words = QStringLiteral("alpha beta gamma\n");
    // Only one patch that stays inside one plain paragraph qualifies. Headings, list items, a
    // patch across two paragraphs, several patches and a change without patches all take the full
    // install, which must give the same final display.
    const QList<Case> cases = {
        {"one word in a paragraph", paragraphs, {patch(paragraphs, "word", "term")}, true},
        {"a heading", heading, {patch(heading, "Title", "Tidle")}, false},
        {"a list item", list, {patch(list, "one", "uno")}, false},
        {"two paragraphs", two, {patch(two, "one\n\ntwo", "uno\n\ndos")}, false},
        {"several patches in one paragraph",
         words,
         {patch(words, "alpha", "ALPHA"), DocumentTextPatch{{11, 5}, QStringLiteral("gamma"), QStringLiteral("GAMMA")}},
         false},
        {"a whole replacement", paragraphs, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualParticipantFixture f(c.source);
        QString newText = c.source;
        QList<DocumentTextPatch> patches = c.patches;
        // Without patches the text still has to change, so "word" becomes "term" here and the
        // session callback later returns no patches for it.
        if (patches.isEmpty()) {
            newText.replace(QStringLiteral("word"), QStringLiteral("term"));
        }
        // Patches are applied in order with their original offsets. That works because the one
        // case with two patches replaces five units by five, so "gamma" is still at 11 after
        // "alpha" has changed. A patch that altered the length would shift the ones after it.
        for (const DocumentTextPatch& p : c.patches) {
            ASSERT_EQ(newText.mid(p.range.location, p.range.length), p.expectedText);
            newText.replace(p.range.location, p.range.length, p.replacementText);
        }
        // A source offset, like the text it goes with. The view's caret is checked further down
        // against this offset converted to the display.
        const DocumentTextRange selection{2, 0};
        // The callback changes the session and returns the patches that lead from the old text to
        // the new. Returning no value says that the text was replaced without a known set of
        // patches.
        const bool followed = f.w.editorContent().updateSessionWithPatches(
            f.id, [&](DocumentSession& s) -> std::optional<QList<DocumentTextPatch>> {
                s.editingState.replaceMaterializedText(newText, selection, DocumentEditOrigin::source);
                s.selectedTextRange = selection;
                if (patches.isEmpty())
                    return std::nullopt;
                return patches;
            });
        EXPECT_TRUE(followed);
        ASSERT_EQ(f.surface->installs.size(), 1);
        EXPECT_EQ(f.surface->installs[0].paragraph, c.paragraph);
        // A projection built afresh from the new text is the reference, so a paragraph update that
        // patches the display wrongly shows up as a difference.
        const MarkdownVisualProjection expected(newText);
        EXPECT_EQ(f.surface->view.displayText, QString(expected.displayText));
        EXPECT_EQ(f.surface->view.selection, (DocumentTextRange{expected.convertLocation(2, false), 0}));
        EXPECT_EQ(f.participant->projection().source, newText);
        // Following the owner also moves the acknowledged revision up to the owner's. Otherwise
        // the next typed edit would be based on an outdated revision.
        EXPECT_EQ(f.participant->acknowledgedRevision(), f.w.editorRoutes().visualOwnerRead(f.id).revision);
        EXPECT_TRUE(f.registry().editorsConfirmText(f.id, newText));
        // Typing goes on at the caret the replacement placed.
        EXPECT_EQ(f.type(f.surface->view.selection, QStringLiteral("Z")).outcome,
                  MarkdownVisualSubmission::Outcome::committed);
        // For the first case the letter lands after "Fi", giving "FiZrst para.". The text is
        // copied first because insert changes the string it is called on.
        EXPECT_EQ(f.source(), QString(newText).insert(2, u'Z'));
    }
}

TEST(MarkdownVisualEditorContentParticipantConformance, AReplacementTheViewCannotTakeLeavesTheAcknowledgedState)
{
    struct Case {
        const char* name;
        std::function<void(VisualParticipantFixture&)> arrange;
        QUuid documentID; // null: the fixture's
        QString expected; // empty: the fixture's source
        std::string error;
        // Whether the view had already taken the text when the error came. This is true only for
        // the failed verification, where the install happens and the check after it fails.
        bool installed;
    };
    const QList<Case> cases = {
        {"other expected text",
         [](VisualParticipantFixture&) {},
         {},
         QStringLiteral("not it\n"),
         named(ParticipantCase::unconfirmedInput),
         false},
        {"other document",
         [](VisualParticipantFixture&) {},
         QUuid::createUuid(),
         {},
         named(BoundaryCase::wrongDocument),
         false},
        {"staged edit",
         [](VisualParticipantFixture& f) {
             f.propose({0, 0}, QStringLiteral("x"));
         },
         {},
         {},
         named(ParticipantCase::unconfirmedInput),
         false},
        {"install throws",
         [](VisualParticipantFixture& f) { f.surface->throwOnInstall = true; },
         {},
         {},
         "install refused by the view",
         false},
        {"install not verified",
         [](VisualParticipantFixture& f) { f.surface->failVerification = true; },
         {},
         {},
         named(ParticipantCase::unconfirmedInput),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualParticipantFixture f(QStringLiteral("one two\n"));
        c.arrange(f);
        const QString before = f.source();
        const MarkdownVisualProjection projection = f.participant->projection();
        const auto revision = f.participant->acknowledgedRevision();
        // The owner takes the new text first, then asks the editors to follow.
        const QString newText = QStringLiteral("one 2\n");
        // The list is a local copy, so the new text reaches the owner only through setSessions.
        // Going through the tabs leaves it to the test to ask the participant to follow, with
        // arguments it can get wrong on purpose.
        QList<DocumentSession> sessions = f.w.tabs().sessions();
        sessions[0].editingState.replaceMaterializedText(newText, {0, 0}, DocumentEditOrigin::source);
        f.w.tabs().setSessions(sessions);

        // Turns "one two" into "one 2", matching the text the owner already holds, so the patch
        // itself gives no reason for a refusal.
        const DocumentTextPatch patch{{4, 3}, QStringLiteral("two"), QStringLiteral("2")};
        EXPECT_EQ(refusal([&] {
                      f.participant->applyReplacement(c.documentID.isNull() ? f.id : c.documentID,
                                                      c.expected.isEmpty() ? before : c.expected, newText, {0, 0},
                                                      {patch});
                  }),
                  c.error);
        EXPECT_EQ(f.surface->installs.size(), c.installed ? 1 : 0);
        // Even if the view has taken the text, the participant must go on vouching for the old
        // projection and revision, as it could not confirm the new one.
        EXPECT_EQ(f.participant->projection(), projection);
        EXPECT_EQ(f.participant->acknowledgedRevision(), revision);
    }
}

TEST(MarkdownVisualEditorContentParticipantConformance, DetachedInputIsTheHeldEvidenceOrNothingWithoutAView)
{
    {
        VisualParticipantFixture f(QStringLiteral("hello\n"));
        // The participant outlives its view here. Without a view there is no native text to
        // report, so the result is empty and no error is raised.
        f.surface.reset();
        EXPECT_FALSE(f.participant->detachedInputSnapshot().has_value());
    }
    VisualParticipantFixture f(QStringLiteral("hello\n"), 5);
    // The edit is staged and shown but never submitted, so the view reads "hello!" while the
    // document still reads "hello".
    f.propose({5, 0}, QStringLiteral("!"));
    f.surface->type({5, 0}, QStringLiteral("!"));
    const std::optional<MarkdownEditorContentSnapshot> detached = f.participant->detachedInputSnapshot();
    ASSERT_TRUE(detached.has_value());
    // The snapshot's text stays the acknowledged source. The unsubmitted character is reported
    // only in the projected input, together with the pending flag, so it cannot be mistaken for
    // confirmed content.
    EXPECT_EQ(detached->text, QStringLiteral("hello\n"));
    EXPECT_EQ(detached->acknowledgedText, QStringLiteral("hello\n"));
    EXPECT_TRUE(detached->hasPendingChanges);
    EXPECT_FALSE(detached->isFocused);
    EXPECT_EQ(detached->selection, (DocumentTextRange{0, 0}));
    ASSERT_TRUE(detached->projectedInput.has_value());
    EXPECT_EQ(detached->projectedInput->displayText, QStringLiteral("hello!\n"));
    // The caret follows the "!" typed at 5, so it is at 6 in display offsets.
    EXPECT_EQ(detached->projectedInput->displaySelection, (DocumentTextRange{6, 0}));
    // The revision and raw snapshot record which confirmed state the input was typed against,
    // which is needed to judge it later.
    EXPECT_EQ(detached->projectedInput->sourceRevision, f.revision());
    EXPECT_EQ(detached->projectedInput->confirmedRawSnapshot, f.participant->acknowledgedRawSnapshot());
}

TEST(MarkdownVisualEditorContentParticipantConformance,
     AParagraphUpdateIsMadeOnlyAgainstASettledViewAndChecksItsInstall)
{
    const MarkdownVisualProjection before(QStringLiteral("one two\n\nthree\n"));
    // The edit touches only the word "two", but the update made from it below covers the whole
    // first paragraph with its newline.
    const MarkdownVisualProjection::Update update = before.applying({{4, 3}, QStringLiteral("two"), "2"});
    // Describes a settled view: it shows exactly the old projection's display, with no marked text
    // and no change under way.
    MarkdownVisualNativeObservation native;
    native.displayText = before.displayText;
    native.selection = {1, 0};
    native.generation = 4;

    const std::optional<MarkdownVisualCommittedParagraphUpdate> made =
        Participant::makeCommittedParagraphUpdate(before, update, native);
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->displayPatch.expectedText, QStringLiteral("one two\n"));
    EXPECT_EQ(made->displayPatch.replacementText, QStringLiteral("one 2\n"));
    // The new paragraph "one 2" and its newline take 6 units, two fewer than the 8 they replace.
    EXPECT_EQ(made->newDisplayRange, (DocumentTextRange{0, 6}));

    const qsizetype length = update.projection.displayUTF16Count;
    // A caret at the very end of the new display is allowed. The next selection starts one unit
    // before the end and is 2 long, so it would reach one unit past the text and is rejected.
    EXPECT_EQ(refusal([&] { made->validateInstall(native, {length, 0}); }), "");
    EXPECT_EQ(refusal([&] { made->validateInstall(native, {length - 1, 2}); }), named(BoundaryCase::invalidSelection));
    MarkdownVisualNativeObservation moved = native;
    // Moving the generation from 4 to 5 stands for any native change since the update was made.
    // The text is still equal, yet the install must be refused.
    ++moved.generation;
    EXPECT_EQ(refusal([&] { made->validateInstall(moved, {0, 0}); }), named(ParticipantCase::unconfirmedInput));

    MarkdownVisualNativeObservation composing = native;
    composing.hasMarkedText = true;
    // An unsuitable view yields no update instead of an error, both during a composition and when
    // its text is not the old display.
    EXPECT_FALSE(Participant::makeCommittedParagraphUpdate(before, update, composing).has_value());
    MarkdownVisualNativeObservation other = native;
    other.displayText += u'x';
    EXPECT_FALSE(Participant::makeCommittedParagraphUpdate(before, update, other).has_value());
}

} // namespace
} // namespace lumaroo
