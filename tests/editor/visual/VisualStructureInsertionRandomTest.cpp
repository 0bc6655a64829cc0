// A random walk through what a writer does to lists, task boxes, block quotes, tables, images and links in the
// visual editor of a real workspace: Return, Tab and Shift+Tab anywhere, clicks on task boxes, the context menu's
// quote and list items, pastes, dropped pictures, copy and cut over images and tables, the link dialog, and typing.
// After every step the document holds exactly what the command's own plan, computed on the text before the step,
// says; a step the editor refuses leaves the document, the display and the clipboard as they were, and gives the
// one fallback its kind of refusal has.

#include "editor/visual/MacVisualNativeSurface.h"
#include "editor/visual/MacVisualWorkspaceTextView.h"
#include "editor/visual/MacWorkspaceVisualHost.h"
#include "editor/visual/VisualHostFixture.h"
#include "editor/visual/links/MacLinkAddressField.h"
#include "editor/visual/links/MacLinkTargetEditorController.h"
#include "images/ImageTestFiles.h"
#include "markdown/structure/MarkdownBlockquoteEditingCommand.h"
#include "markdown/structure/MarkdownBlockquoteStructureCommand.h"
#include "markdown/structure/MarkdownListEditingCommand.h"
#include "platform/localization/Localization.h"
#include "workspace/core/WorkspaceStatus.h"
#include "workspace/visual/MacEditorRouteController.h"
#include "workspace/visual/MarkdownVisualEditorContentParticipant.h"
#include "workspace/visual/MarkdownVisualListRefusal.h"
#include "workspace/visual/MarkdownVisualStructureContext.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace lumaroo {
namespace {

using Route = MacExperimentalEditorRoute;
using Projection = MarkdownVisualProjection;
using ProjectionError = MarkdownVisualProjection::ProjectionError;
using LinkError = MarkdownVisualProjection::LinkTargetEditError;

// The walk takes up to 20 × 36 = 720 steps; a step with nothing to act on is skipped. The final
// checks want at least one applied step of nearly every kind, one refusal and one fallback, so
// lowering either number can fail the test without any change in the editor.
constexpr int seedCount = 20;
constexpr int stepsPerSeed = 36;

// Two of the entries hold a space, which gives the link step a first word to select out of a
// longer run. None contains characters that would start Markdown syntax.
const QStringList words = {QStringLiteral("alpha"), QStringLiteral("beta gamma"), QStringLiteral("delta"),
                           QStringLiteral("eta theta"), QStringLiteral("kappa")};

QString someWords(QRandomGenerator& random)
{
    return words.at(random.bounded(int(words.size())));
}

// A list of one to three items, each with one of the markers a writer uses, now and then with a nested item.
QString randomList(QRandomGenerator& random)
{
    // The ordered marker stands here as "1. " and is renumbered for each item below; the
    // comparisons with `marker` rely on these exact spellings.
    static const QStringList markers = {QStringLiteral("- "), QStringLiteral("* "), QStringLiteral("1. "),
                                        QStringLiteral("- [ ] "), QStringLiteral("- [x] ")};
    // One marker is drawn for the whole list, so its items belong together; a change from "- " to
    // "* " between items would start a second list in Markdown.
    const QString marker = markers.at(random.bounded(int(markers.size())));
    const int items = 1 + random.bounded(3);
    QString text;
    for (int i = 0; i < items; ++i) {
        QString itemMarker = marker;
        // Ordered items count up, "1. ", "2. ", "3. ". For a task list half of the items draw
        // their box state anew, so checked and open boxes mix. The size test keeps the plain "- "
        // marker, which is two characters long, out of that branch.
        if (marker == u"1. ")
            itemMarker = QString::number(i + 1) + QStringLiteral(". ");
        else if (marker.startsWith(u'-') && marker.size() > 2 && random.bounded(2))
            itemMarker = random.bounded(2) ? QStringLiteral("- [ ] ") : QStringLiteral("- [x] ");
        text += itemMarker + someWords(random) + u'\n';
        if (random.bounded(4) == 0) {
            // A nested item has to start at the column of its parent's text: three spaces under
            // "1. ", two under "- " and "* ". A task box is part of the item's text, so it adds
            // nothing to the indent. With less indent the line would become a sibling of its
            // parent.
            const QString indent(marker == u"1. " ? 3 : 2, u' ');
            text += indent + (random.bounded(2) ? QStringLiteral("- ") : QStringLiteral("- [ ] ")) + someWords(random) +
                    u'\n';
        }
    }
    return text;
}

// Headings, paragraphs with links and images, lists, task lists, quotes and tables, one block after another.
QString randomDocument(QRandomGenerator& random)
{
    QStringList blocks;
    // Three to five blocks are drawn here; the task list inserted further down, and prose put
    // between lists, come on top of that.
    const int count = 3 + random.bounded(3);
    for (int b = 0; b < count; ++b) {
        // Lists own two of the seven numbers, 3 and 4, and are therefore twice as likely as any
        // other kind. A table is what remains, number 6.
        switch (random.bounded(7)) {
        case 0:
            blocks.append(QStringLiteral("## ") + someWords(random) + u'\n');
            break;
        case 1:
            blocks.append(someWords(random) + QStringLiteral(" [") + someWords(random) + QStringLiteral("](page.md) ") +
                          someWords(random) + u'\n');
            break;
        case 2:
            // Half of the images stand alone on their line and half sit inside a sentence, which
            // gives the copy, cut and drop steps both surroundings.
            blocks.append(random.bounded(2) ? QStringLiteral("![pic](picture.png)\n")
                                            : someWords(random) + QStringLiteral(" ![pic](picture.png) ") +
                                                  someWords(random) + u'\n');
            break;
        case 3:
        case 4:
            blocks.append(randomList(random));
            break;
        case 5: {
            QString quote = QStringLiteral("> ") + someWords(random) + u'\n';
            if (random.bounded(3) == 0)
                quote += QStringLiteral("> ") + someWords(random) + u'\n';
            // One time in three a nested quote replaces whatever lines were collected so far.
            // Otherwise one quote in four gets a list item inside it, which is a place where both
            // the quote and the list rules could claim a key.
            if (random.bounded(3) == 0)
                quote = QStringLiteral("> > ") + someWords(random) + u'\n';
            else if (random.bounded(4) == 0)
                quote += QStringLiteral("> - ") + someWords(random) + u'\n';
            blocks.append(quote);
            break;
        }
        default:
            blocks.append(QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n"));
            break;
        }
    }
    // Every document has task boxes to click.
    blocks.insert(random.bounded(int(blocks.size()) + 1), QStringLiteral("- [ ] ") + someWords(random) +
                                                              QStringLiteral("\n- [x] ") + someWords(random) + u'\n');
    // Mostly, two lists in a row stay two lists: a line of prose between them keeps them from joining into one
    // loose list, which list commands leave to the source editor.
    const auto isList = [](const QString& block) {
        // The first character is enough to tell: of the blocks made above, those starting with
        // these three are the lists. An ordered list begins with "1. " because its numbering
        // starts there.
        return block.startsWith(u'-') || block.startsWith(u'*') || block.startsWith(u'1');
    };
    // The loop runs from the end to the start, so an insertion at `b` moves blocks that were
    // already looked at and leaves the indices of the pairs still to come as they are. Three of
    // four neighbouring pairs are separated.
    for (qsizetype b = blocks.size() - 1; b > 0; --b) {
        if (isList(blocks[b]) && isList(blocks[b - 1]) && random.bounded(4) != 0)
            blocks.insert(b, someWords(random) + u'\n');
    }
    // Each block already ends with a line break, so the one added by the join makes a blank line:
    // "## alpha\n" and "- delta\n" become "## alpha\n\n- delta\n". Without it a paragraph would
    // run into the block after it.
    return blocks.join(u'\n');
}

// Splices the patch into a copy, because `replace` changes its string in place and the caller
// still needs the text before the step. The patch's range counts in `source`, so a patch made on
// any other text must not be passed.
QString applied(const QString& source, const DocumentTextPatch& patch)
{
    return QString(source).replace(patch.range.location, patch.range.length, patch.replacementText);
}

QString lf(QString text)
{
    // The pair has to go first. "one\r\ntwo" becomes "one\ntwo"; with the lone "\r" replaced first
    // it would become "one\n\ntwo", a blank line the clipboard never held.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

QStringList tablesOf(const Projection& projection)
{
    // Collects the tables' raw Markdown in run order. Comparing two such lists as a whole shows an
    // edited, lost, added or reordered table alike, which is how the checks below tell that a step
    // left tables alone.
    QStringList tables;
    for (qsizetype i = 0; i < projection.runs.size(); ++i) {
        if (projection.runs[i].table)
            tables.append(projection.runs[i].table->rawMarkdown);
    }
    return tables;
}

// What a step may end in: the one text it must leave, or a test of the text for insertions whose padding is the
// editor's to choose; whether it may change nothing; and the messages of the fallbacks to the source editor it may
// take.
struct Expectation {
    // Takes precedence over `accepts` when the walk judges a changed document.
    std::optional<QString> source;
    // Called after the step on the new text, and also on the text before it when nothing changed,
    // to decide whether standing still counts as success. It outlives the function that builds it,
    // so it must capture by value.
    std::function<bool(const QString&)> accepts;
    // Concerns a refusal that stays in the visual editor. A switch to another route is judged by
    // `fallbackKeys` instead, whatever this says.
    bool mayRefuse = false;
    // Localization keys, not messages. The walk looks them up and wants the status message to
    // equal one of them; an empty list makes any fallback a failure.
    QStringList fallbackKeys;
    // After an applied copy or cut: the clipboard's text.
    std::optional<QString> clipboard;
    // A refusal that says nothing may still show this message (the link dialog's).
    QString why;

    // Leaves `mayRefuse` false and `fallbackKeys` empty, so the step has to produce this text: a
    // quiet refusal fails, and so does a fallback. When `text` equals the text before the step, an
    // unchanged document counts as the step applied.
    static Expectation exactly(const QString& text, QString reason)
    {
        Expectation e;
        e.source = text;
        e.why = std::move(reason);
        return e;
    }
    // With neither `source` nor `accepts` set, any change of the document is reported as a
    // failure. Callers add a fallback key where leaving for the source editor is just as correct.
    static Expectation unchanged(QString reason)
    {
        Expectation e;
        e.mayRefuse = true;
        e.why = std::move(reason);
        return e;
    }
    // The step has to leave the visual editor with this message. Since `mayRefuse` stays false,
    // doing nothing quietly is a failure, and so is any change of the text.
    static Expectation fallback(const QString& key, QString reason)
    {
        Expectation e;
        e.fallbackKeys = {key};
        e.why = std::move(reason);
        return e;
    }
};

// `count` has to stay last: it bounds the random draw and sizes the array of applied steps.
enum class Step { key, menu, taskClick, paste, drop, copy, cut, link, typing, count };

// The enumerator's value is the index into the names, so a new step needs its name at the same
// place. `count` has none and must not be passed.
const char* stepName(Step step)
{
    static const char* const names[] = {"key", "menu", "taskClick", "paste", "drop", "copy", "cut", "link", "typing"};
    return names[int(step)];
}

// A visual host over a note in a folder of its own, with the files that the random documents and
// the drops refer to.
struct WalkFixture : VisualHostFixture {
    // The file name matters beyond this line: the check of a dropped picture expects references
    // that begin with "note.assets/", which belongs to "note.md".
    explicit WalkFixture(const QString& text) : VisualHostFixture(text, Options{QStringLiteral("note.md"), false})
    {
        // Written here because `folder` comes from the base, which is complete by now, and before
        // `show()` opens the visual editor, so that "![pic](picture.png)" has a file to refer to.
        QFile picture(folder.filePath(QStringLiteral("picture.png")));
        if (picture.open(QIODevice::WriteOnly))
            picture.write(ImageTestFiles::pngBytes(6, 4));
        // A place outside the asset folder for the pictures to be dropped, so that a reference
        // into "note.assets/" can exist only if the drop stored a copy there.
        QDir().mkpath(folder.filePath(QStringLiteral("Downloads")));
    }

    // Looked up through `host` on each call. The walk closes the host and opens the visual editor
    // again after a fallback, so a reference kept from one step to the next could belong to a
    // closed one.
    MacVisualWorkspaceTextView& view() const { return *host->textView(); }
    MacVisualNativeSurface& surface() const { return *host->coordinator().surface(); }

    void show()
    {
        // Pending events run before the focus is set, so that the view has been laid out and shown
        // when the first keys and clicks reach it.
        switchToVisual();
        QApplication::processEvents();
        view().setFocus();
    }

    // A small picture in a folder outside the document's, under a name not used before.
    QUrl newPicture(int serial)
    {
        // The serial makes the name unique as long as the caller counts up. It also varies the
        // first size passed on: serial 1 gives 5, serial 4 gives 8 and serial 5 starts again at 4,
        // so pictures dropped in a row differ in content as well as in name.
        const QString path = folder.filePath(QStringLiteral("Downloads/shot%1.png").arg(serial));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(ImageTestFiles::pngBytes(4 + serial % 5, 3));
        return QUrl::fromLocalFile(path);
    }
};

QString clipboardText()
{
    return QApplication::clipboard()->text();
}

void setClipboardText(const QString& text)
{
    // The clipboard takes ownership of the data, so nothing deletes it here. It carries text
    // alone, and setting it replaces every format that an earlier step left behind.
    auto* data = new QMimeData;
    data->setText(text);
    QApplication::clipboard()->setMimeData(data);
}

// A display position never inside a surrogate pair.
qsizetype wholePosition(const QString& text, qsizetype at)
{
    // Positions count UTF-16 units, so a low surrogate at `at` means that the position splits a
    // character. With "a" followed by one such pair the size is 3, and position 2 moves back to 1.
    // The bounds are tested first because `at(size)` is out of range, while both ends of the text
    // are whole positions anyway.
    if (at > 0 && at < text.size() && text.at(at).isLowSurrogate())
        --at;
    return at;
}

bool nearTable(const Projection& projection, TextRange selection)
{
    // Touching counts, with one position to spare on each side: for a table displayed at [5,6) the
    // carets 4 to 7 are near it, while 3 and 8 are not. The spare position covers the line break
    // next to the table, where typed text could join it.
    for (qsizetype i = 0; i < projection.runs.size(); ++i) {
        const Projection::Run run = projection.runs[i];
        if (run.table && run.displayRange.location - 1 <= selection.end() &&
            selection.location <= run.displayRange.end() + 1)
            return true;
    }
    return false;
}

bool mapsToSource(const Projection& projection, qsizetype at)
{
    // An empty range stands for a caret, and the exception is the answer "no". Other exceptions
    // are not caught, so an unexpected failure of the projection still ends the test.
    try {
        projection.sourceRange({at, 0});
        return true;
    } catch (const ProjectionError&) {
        return false;
    }
}

qsizetype anyCaret(QRandomGenerator& random, const Projection& projection);

// A caret the source has a place for (not inside a task box's marker, which has a test of its own): in the text
// of a list item or a quote most of the time, anywhere otherwise.
qsizetype randomCaret(QRandomGenerator& random, const Projection& projection)
{
    // Draws again when a position has no place in the source. Twenty misses in a row end at 0,
    // which is returned without having been tested.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const qsizetype at = anyCaret(random, projection);
        if (mapsToSource(projection, at))
            return at;
    }
    return 0;
}

qsizetype anyCaret(QRandomGenerator& random, const Projection& projection)
{
    const QString display = projection.displayText.flat();
    // Three draws in four aim at lists and quotes, since these have the most rules to exercise.
    // Without such a run in the document the function falls through to the plain draw at the end.
    if (random.bounded(4) != 0) {
        QList<Projection::Range> structured;
        for (qsizetype i = 0; i < projection.runs.size(); ++i) {
            const Projection::Run run = projection.runs[i];
            // Attachments are left out because they have no text to put a caret in, and empty runs
            // because they would only repeat a neighbour's edge.
            if ((run.listDepth || run.quoteDepth) && !run.isAttachment() && run.displayRange.length > 0)
                structured.append(run.displayRange);
        }
        if (!structured.isEmpty()) {
            const Projection::Range run = structured.at(random.bounded(int(structured.size())));
            // `bounded` excludes its limit, so the added one lets the caret stand at the run's end
            // as well: a run at [10,15) gives 10 to 15. The end of an item is where Return is most
            // often pressed.
            return wholePosition(display, run.location + random.bounded(int(run.length) + 1));
        }
    }
    return wholePosition(display, random.bounded(int(display.size()) + 1));
}

// --- What each command's own plan says, on the text before the step ---

Expectation typedText(const QString& source, const Projection& projection, TextRange selection, const QString& text)
{
    // The same display positions in the projection's own range type; nothing is converted to
    // source positions here.
    const Projection::Range range{selection.location, selection.length};
    if (nearTable(projection, selection)) {
        // Beside a table the view moves typed text off it; what it may not do is change the table.
        Expectation e = Expectation::unchanged(QStringLiteral("typing beside a table"));
        // Three results are correct here: moved text, nothing at all, or the source editor with
        // this message.
        e.fallbackKeys = {QStringLiteral("visual.edit.useSource")};
        // Copied into the lambda, because the projection it was read from does not have to live as
        // long as the expectation.
        const QStringList before = tablesOf(projection);
        e.accepts = [before](const QString& after) { return tablesOf(Projection(after)) == before; };
        return e;
    }
    // The plan counts only if the new projection shows exactly this text in place of this range
    // and its blocks cover the source. Otherwise, and on any exception, control reaches the
    // refusal below, so one test stands for each way the projection can decline.
    try {
        const Projection::PreparedEdit prepared = projection.prepareEdit(range, text);
        if (prepared.update.displayPatchMatches(range, text) && prepared.update.projection.blocksTileSource())
            return Expectation::exactly(applied(source, prepared.patch), QStringLiteral("the typed edit"));
    } catch (...) {
        // The projection cannot show it: a refusal.
    }
    Expectation e = Expectation::unchanged(QStringLiteral("typing the projection refuses"));
    // Either outcome is accepted: staying in the visual editor without a word, or leaving it with
    // this message.
    e.fallbackKeys = {QStringLiteral("visual.edit.useSource")};
    return e;
}

// A cut deletes what the projection's edit of the selection deletes, or nothing at all.
Expectation cutSelection(const QString& source, const Projection& projection, TextRange selection)
{
    // The same test as for typed text, with nothing as the replacement. There is no exception for
    // tables, since the selections cut here are made to cover images and tables, and a table may
    // well be what goes.
    const Projection::Range range{selection.location, selection.length};
    try {
        const Projection::PreparedEdit prepared = projection.prepareEdit(range, QString());
        if (prepared.update.displayPatchMatches(range, QString()) && prepared.update.projection.blocksTileSource())
            return Expectation::exactly(applied(source, prepared.patch), QStringLiteral("the cut"));
    } catch (...) {
        // The projection cannot show it: a refusal.
    }
    Expectation e = Expectation::unchanged(QStringLiteral("a cut the projection refuses"));
    e.fallbackKeys = {QStringLiteral("visual.edit.useSource")};
    return e;
}

Expectation listCommand(const QString& source, const Projection& projection, TextRange selection,
                        VisualStructureCommand command)
{
    using namespace MarkdownListEditingCommand;
    // Mapped before the command is looked at, so a selection over syntax is refused for Return
    // too, although Return then works with a range of its own.
    Projection::Range sourceSelection;
    try {
        sourceSelection = projection.sourceRange({selection.location, selection.length});
    } catch (const ProjectionError&) {
        return Expectation::unchanged(QStringLiteral("list command over syntax"));
    }
    Outcome outcome;
    switch (command) {
    // Return inserts at the selection, so it asks for the source range of an insertion. Indenting
    // and toggling work on the items that the selection stands in and take its plain source range.
    case VisualStructureCommand::enter: {
        const Projection::Range insertion = projection.sourceInsertionRange({selection.location, selection.length});
        outcome = prepareEnter(projection, insertion.location, insertion.length);
        break;
    }
    case VisualStructureCommand::indent:
    case VisualStructureCommand::outdent:
        outcome = prepareIndentation(projection, sourceSelection.location, sourceSelection.length,
                                     command == VisualStructureCommand::outdent);
        break;
    // Serves `toggleTask`; any command added to the enumeration would land here too until it gets
    // a case of its own.
    default:
        outcome = prepareToggleTask(projection, sourceSelection.location, sourceSelection.length);
        break;
    }
    // A refusal comes in two kinds. `listRefusalNeedsSource` picks those that the writer can
    // settle in the source editor, which fall back with a message; the rest just mean that the
    // command has no use here, and the editor stays as it is.
    if (const auto* reason = std::get_if<UnsupportedReason>(&outcome)) {
        if (listRefusalNeedsSource(*reason))
            return Expectation::fallback(QStringLiteral("visual.list.useSource"), QStringLiteral("list refusal"));
        return Expectation::unchanged(QStringLiteral("list command that does not apply"));
    }
    const EditPlan& plan = std::get<EditPlan>(outcome);
    // Rebuilt from the same text that the projection was made of, with LF as its line ending, so
    // that the plan's ranges fit the buffer they are checked against.
    const MarkdownDocumentBuffer buffer = MarkdownDocumentBuffer::makeDocumentBufferFromContent(
        source.toUtf8(), false, MarkdownDocumentBuffer::LineEnding::lf);
    // A finished plan can still end in the source editor: it has to keep the raw line breaks, and
    // the change from the old projection to the new one has to be presentable in place. The new
    // projection is built only when the first test passes.
    if (!planKeepsRawLineBreaks(plan, buffer) ||
        !canPresentNatively(plan, projection, projection.applying(plan.patch).projection))
        return Expectation::fallback(QStringLiteral("visual.list.useSource"), QStringLiteral("list plan not shown"));
    return Expectation::exactly(applied(source, plan.patch), QStringLiteral("the list plan"));
}

Expectation quoteCommand(const QString& source, const Projection& projection, TextRange selection,
                         VisualStructureCommand command)
{
    // Quotes have no quiet refusal. Both branches below return this one, so a quote command either
    // applies its plan or leaves for the source editor. Unlike `listCommand`, nothing here catches
    // a `ProjectionError`, so the selection must map to the source.
    const Expectation refused =
        Expectation::fallback(QStringLiteral("visual.quote.useSource"), QStringLiteral("quote refusal"));
    if (command == VisualStructureCommand::enter) {
        const Projection::Range insertion = projection.sourceInsertionRange({selection.location, selection.length});
        // Only the prepared outcome carries a plan; every other alternative is a refusal, whatever
        // its reason.
        const MarkdownBlockquoteEditingCommand::PreparedOutcome outcome =
            MarkdownBlockquoteEditingCommand::prepareQuoteEnter(projection, insertion.location, insertion.length);
        if (const auto* prepared = std::get_if<MarkdownBlockquoteEditingCommand::PreparedEnter>(&outcome))
            return Expectation::exactly(applied(source, prepared->plan.patch), QStringLiteral("the quote Return"));
        return refused;
    }
    using Direction = MarkdownBlockquoteStructureCommand::Direction;
    const Projection::Range planned = projection.sourceRange({selection.location, selection.length});
    const MarkdownDocumentBuffer buffer = MarkdownDocumentBuffer::makeDocumentBufferFromContent(
        source.toUtf8(), false, MarkdownDocumentBuffer::LineEnding::lf);
    // The command is reduced to two directions: anything but `indent` counts as `outdent`. Return
    // has been dealt with above, and `toggleTask` must not be passed.
    MarkdownBlockquoteStructureCommand::Outcome outcome = MarkdownBlockquoteStructureCommand::planQuoteStructure(
        projection, buffer, planned.location, planned.length,
        command == VisualStructureCommand::indent ? Direction::indent : Direction::outdent);
    // The plan brings the projection of its result, and that projection's source is the whole new
    // text, so no patch has to be applied here.
    if (const auto* plan = std::get_if<MarkdownBlockquoteStructureCommand::Plan>(&outcome))
        return Expectation::exactly(plan->projection.source.flat(), QStringLiteral("the quote plan"));
    return refused;
}

// Return, Tab or Shift+Tab at a caret: a quote's command in a quote, a list's in a list; elsewhere Return is a
// typed line break and the others do nothing.
Expectation structuralKey(const QString& source, const Projection& projection, TextRange selection,
                          VisualStructureCommand command)
{
    // The quote is asked first, so in "> - alpha" the quote's command gets the key although the
    // caret is in a list as well. Both tests look at the start of the selection and disregard its
    // end.
    if (MarkdownVisualStructureContext::isInQuote(projection, selection.location))
        return quoteCommand(source, projection, selection, command);
    if (MarkdownVisualStructureContext::isInList(projection, selection.location))
        return listCommand(source, projection, selection, command);
    if (command == VisualStructureCommand::enter)
        return typedText(source, projection, selection, QStringLiteral("\n"));
    return Expectation::unchanged(QStringLiteral("Tab outside lists and quotes"));
}

// Text inserted as Markdown at the selection's source: only line breaks around it that keep it off a table may be
// added, and every table the selection does not meet stays as it was.
Expectation insertion(const QString& source, const Projection& projection, TextRange selection, const QString& text)
{
    // The document uses LF, so the pasted text is compared in that form. A lone "\r\n" becomes
    // "\n" and still counts as a paste; only empty text is expected to do nothing.
    const QString normalized = lf(text);
    if (normalized.isEmpty())
        return Expectation::unchanged(QStringLiteral("empty paste"));
    Projection::Range range;
    try {
        range = projection.sourceRange({selection.location, selection.length});
    } catch (const ProjectionError&) {
        Expectation e = Expectation::unchanged(QStringLiteral("paste over syntax"));
        e.fallbackKeys = {QStringLiteral("visual.edit.useSource")};
        return e;
    }
    // Tables that have to survive the paste. The test is a strict overlap: for a table at [5,6) a
    // caret at 5 or 6 does not meet it, so a paste at either edge must keep the table as it was.
    QStringList kept;
    for (qsizetype i = 0; i < projection.runs.size(); ++i) {
        const Projection::Run run = projection.runs[i];
        if (run.table && !(selection.location < run.displayRange.end() && run.displayRange.location < selection.end()))
            kept.append(run.table->rawMarkdown);
    }
    Expectation e;
    e.why = QStringLiteral("the pasted Markdown at the selection");
    // A paste has to arrive or fall back with this message. `mayRefuse` stays false, so dropping
    // the text silently is a failure.
    e.fallbackKeys = {QStringLiteral("visual.edit.useSource")};
    const QString before = source.left(range.location);
    const QString after = source.mid(range.end());
    // Everything is captured by value, since the check runs after the step, when this function's
    // variables are gone.
    e.accepts = [=](const QString& result) {
        // The size test keeps the two parts from overlapping. With "a" before and "a" after, the
        // result "a" starts and ends correctly, yet it has lost a character; its size 1 is below 2
        // plus the inserted text.
        if (!result.startsWith(before) || !result.endsWith(after) ||
            result.size() < before.size() + after.size() + normalized.size())
            return false;
        const QString inserted = result.mid(before.size(), result.size() - before.size() - after.size());
        bool padded = false;
        // Zero, one or two line breaks are allowed on each side, nine combinations in all: "-
        // item" may arrive as "\n\n- item\n". Any other difference, such as a changed character or
        // a third line break, is rejected.
        for (const QString& lead : {QString(), QStringLiteral("\n"), QStringLiteral("\n\n")}) {
            for (const QString& trail : {QString(), QStringLiteral("\n"), QStringLiteral("\n\n")})
                padded = padded || inserted == lead + normalized + trail;
        }
        if (!padded)
            return false;
        // The kept tables must turn up in the result in their old order, with others allowed in
        // between, because the pasted text can itself be a table. With T kept and the result
        // holding X and T, the scan passes X and matches T.
        const QStringList tables = tablesOf(Projection(result));
        qsizetype found = 0;
        for (const QString& table : kept) {
            while (found < tables.size() && tables[found] != table)
                ++found;
            if (found == tables.size())
                return false;
            // Each table of the result answers for one kept table. Without this step two identical
            // tables would both match the first one, and the loss of the second would go
            // unnoticed.
            ++found;
        }
        return true;
    };
    return e;
}

// A dropped picture: stored in the document's asset folder and referenced on a line of its own, at the drop's
// source position, at the start or end of its line, or after the table it landed on.
Expectation droppedPicture(const QString& source, const Projection& projection, qsizetype dropAt,
                           const QString& assetFolder)
{
    // Source offsets at which the reference may have been inserted. One that fits is enough; the
    // check tries them in turn.
    QList<qsizetype> places;
    try {
        const qsizetype mapped = projection.sourceRange({dropAt, 0}).location;
        places.append(mapped);
        // The start of the drop's line: in "ab\ncd" an offset of 4 finds the break at 2 and gives
        // 3. On the first line nothing is found and -1 + 1 gives 0. The clamp matters because
        // `lastIndexOf` counts a negative start from the end of the string.
        places.append(source.lastIndexOf(u'\n', std::max<qsizetype>(mapped - 1, 0)) + 1);
        if (mapped == 0)
            places.append(0);
        // Searched from the drop onwards; a last line without a line break ends where the text
        // ends.
        const qsizetype lineEnd = source.indexOf(u'\n', mapped);
        places.append(lineEnd < 0 ? source.size() : lineEnd);
    } catch (const ProjectionError&) {
        // Only a table's end below can be the place then.
    }
    for (qsizetype i = 0; i < projection.runs.size(); ++i) {
        const Projection::Run run = projection.runs[i];
        // Covers a drop on the table, at either edge, and one position behind it. The places added
        // are in the source, where the table is many characters long although it takes little room
        // in the display.
        if (run.table && run.displayRange.location <= dropAt && dropAt <= run.displayRange.end() + 1) {
            places.append(run.sourceRange.end());
            // The position behind the line break that follows the table, held at the end of the
            // text for a table that ends the document.
            places.append(std::min(run.sourceRange.end() + 1, source.size()));
            const qsizetype lineEnd = source.indexOf(u'\n', run.sourceRange.end());
            places.append(lineEnd < 0 ? source.size() : lineEnd);
        }
    }
    const QStringList tables = tablesOf(projection);
    Expectation e;
    e.why = QStringLiteral("the dropped picture's reference");
    e.accepts = [=](const QString& result) {
        // Compiled once for the whole walk. It allows line breaks around a single image and
        // nothing else, with a path below "note.assets/" that holds no space or closing
        // parenthesis and ends in ".png". The path is captured for the file test.
        static const QRegularExpression reference(
            QStringLiteral(R"(^\n*!\[[^\]\n]*\]\((note\.assets/[^)\s]+\.png)\)\n*$)"));
        // A drop removes nothing, so the whole growth of the text must be the inserted reference.
        const qsizetype added = result.size() - source.size();
        for (const qsizetype place : places) {
            // The text before and behind the place must be untouched, which leaves exactly `added`
            // characters at `place` to look at. A text that did not grow fails at every place, so
            // a drop without effect is not accepted.
            if (added <= 0 || !result.startsWith(source.left(place)) || !result.endsWith(source.mid(place)))
                continue;
            const QString inserted = result.mid(place, added);
            const QRegularExpressionMatch match = reference.match(inserted);
            // The reference alone is not enough: the picture must be on disk. The captured path
            // includes "note.assets/", so `assetFolder` is the folder that holds this one, which
            // is the document's own.
            if (!match.hasMatch() || !QFile::exists(QDir(assetFolder).filePath(match.captured(1))))
                continue;
            // On a line of its own.
            const qsizetype start = place + inserted.indexOf(u'!');
            const qsizetype end = place + inserted.lastIndexOf(u')') + 1;
            // Measured from the image itself, not from its padding, so the line break on each side
            // may be new or may have been there. In "ab\ncd" both "\n![…](…)" inserted at 2 and
            // "![…](…)\n" inserted at 3 put the image between two breaks.
            if ((start > 0 && result.at(start - 1) != u'\n') || (end < result.size() && result.at(end) != u'\n'))
                continue;
            if (tablesOf(Projection(result)) != tables)
                continue;
            return true;
        }
        return false;
    };
    return e;
}

// A selection from a little before an image or a table to a little after it.
std::optional<TextRange> selectionOverAttachment(QRandomGenerator& random, const Projection& projection)
{
    QList<Projection::Range> attachments;
    for (qsizetype i = 0; i < projection.runs.size(); ++i) {
        const Projection::Run run = projection.runs[i];
        if (run.isAttachment() && run.displayRange.length > 0)
            attachments.append(run.displayRange);
    }
    // Cuts can remove the last attachment. The copy and cut steps are then skipped.
    if (attachments.isEmpty())
        return std::nullopt;
    const Projection::Range run = attachments.at(random.bounded(int(attachments.size())));
    const QString display = projection.displayText.flat();
    // Up to three positions are added on each side and held within the text: an image at [10,11)
    // gives a start from 7 to 10 and an end from 11 to 14. The attachment therefore stays covered,
    // with or without some text around it.
    const qsizetype from = wholePosition(display, std::max<qsizetype>(0, run.location - random.bounded(4)));
    const qsizetype to = wholePosition(display, std::min<qsizetype>(display.size(), run.end() + random.bounded(4)));
    // Both ends where a caret could be (see randomCaret).
    if (!mapsToSource(projection, from) || !mapsToSource(projection, to))
        return TextRange{run.location, run.length};
    return TextRange{from, to - from};
}

// --- The walk ---

class VisualStructureInsertionRandom : public ::testing::Test {
protected:
    // Counted over all seeds and tested once at the end, since a single short walk need not meet
    // every outcome.
    struct Reached {
        int applied[int(Step::count)] = {};
        int refused = 0;
        int fallbacks = 0;
    } reached;
};

// Each step computes its expectation from a projection built anew, then acts through the view or
// its coordinator, then compares. That order is essential: the plan has to be made on the text
// before the action. The walk stops at the first failure, because later steps would start from a
// state that is already wrong.
TEST_F(VisualStructureInsertionRandom, EveryStepDoesWhatItsPlanSaysOrLeavesEverythingAsItWas)
{
    for (int seed = 1; seed <= seedCount; ++seed) {
        // Every random choice of a walk comes from this generator, so the seed and step in a
        // failure message lead back to the same walk. Seed 1 starts it with 104746. One more or
        // one fewer draw anywhere changes everything that follows it.
        QRandomGenerator random(quint32(seed) * 104729u + 17u);
        const QString start = randomDocument(random);
        WalkFixture f(start);
        f.show();
        ASSERT_EQ(f.route->effectiveRoute(), Route::visual) << "seed " << seed;
        QString trail;
        int pictures = 0;

        for (int stepIndex = 0; stepIndex < stepsPerSeed; ++stepIndex) {
            const QString before = f.documentText();
            const Projection projection(before);
            const QString display = f.view().rawText();
            // Positions below are drawn from the projection and then used in the view, which works
            // only while both hold the same text.
            ASSERT_EQ(display, projection.displayText.flat()) << "seed " << seed << " step " << stepIndex << "\n"
                                                              << trail.toStdString();
            {
                // Equal display text would not prove enough. The editor plans its commands on its
                // own projection, and two projections may read the same while their runs or blocks
                // differ, so source, blocks and runs are all compared with the new one.
                const Projection& shown = f.host->coordinator().participant()->projection();
                EXPECT_TRUE(shown.source.flat() == projection.source.flat() && shown.blocks == projection.blocks &&
                            shown.runs == projection.runs)
                    << "seed " << seed << " step " << stepIndex << ": the editor's projection is not the text's\n"
                    << trail.toStdString() << "\n"
                    << before.toStdString();
                if (::testing::Test::HasFailure())
                    return;
            }
            // A text of its own for each step, so that a step which writes the clipboard when it
            // should not is noticed even if it repeats what an earlier step wrote.
            setClipboardText(QStringLiteral("clipboard %1").arg(stepIndex));
            QString clipboardBefore = clipboardText();
            // Cleared so that a message found after the step was put there by the step.
            f.w.status().setStatusMessage(QString());
            f.hostErrors.clear();

            const Step step = Step(random.bounded(int(Step::count)));
            // A placeholder; each kind of step that goes on to act replaces it before acting.
            Expectation expected = Expectation::unchanged(QStringLiteral("nothing"));
            QString what = QString::fromLatin1(stepName(step));
            // Set when the link dialog is expected to stay open and say why. It also lifts the
            // rule, further down, that a refusal leaves the status message empty.
            std::optional<QString> shownLinkMessage;

            // Serves the failure report, which marks this place in the display.
            qsizetype caretShown = 0;
            switch (step) {
            case Step::key: {
                TextRange caret{randomCaret(random, projection), 0};
                // Now and then a selection inside a list item's text (a quote's selection has rules of its own).
                if (random.bounded(6) == 0 && !MarkdownVisualStructureContext::isInQuote(projection, caret.location)) {
                    // The selection reaches one to three positions on. It is kept only if its end
                    // maps to the source and no table is near; otherwise the step goes on with the
                    // bare caret.
                    const qsizetype end = wholePosition(
                        display, std::min<qsizetype>(display.size(), caret.location + 1 + random.bounded(3)));
                    if (mapsToSource(projection, end) && !nearTable(projection, {caret.location, end - caret.location}))
                        caret.length = end - caret.location;
                }
                // One number picks both the expected command and the key: 0 is Return, 1 is Tab, 2
                // is Shift+Tab. The two chains have to stay in step.
                const int which = random.bounded(3);
                const VisualStructureCommand command = which == 0   ? VisualStructureCommand::enter
                                                       : which == 1 ? VisualStructureCommand::indent
                                                                    : VisualStructureCommand::outdent;
                what += QStringLiteral(" %1 at [%2,%3)").arg(which).arg(caret.location).arg(caret.end());
                expected = structuralKey(before, projection, caret, command);
                f.view().setSelectedRange(caret);
                caretShown = caret.location;
                // Qt reports Shift+Tab as a key of its own, `Key_Backtab`, so the third case sends
                // that with Shift held and not `Key_Tab`.
                if (which == 0)
                    QTest::keyClick(&f.view(), Qt::Key_Return);
                else if (which == 1)
                    QTest::keyClick(&f.view(), Qt::Key_Tab);
                else
                    QTest::keyClick(&f.view(), Qt::Key_Backtab, Qt::ShiftModifier);
                break;
            }
            case Step::menu: {
                // The object names of the menu's actions. The index carries meaning below: 0 and 1
                // are the quote items, 2 and 3 the list items, and 4 is the task box.
                static const char* const items[] = {"indentQuote", "outdentQuote", "indentList", "outdentList",
                                                    "toggleTask"};
                const int which = random.bounded(5);
                const TextRange caret{randomCaret(random, projection), 0};
                what += QStringLiteral(" %1 at %2").arg(QString::fromLatin1(items[which])).arg(caret.location);
                const VisualStructureCommand command = which == 4                 ? VisualStructureCommand::toggleTask
                                                       : which == 0 || which == 2 ? VisualStructureCommand::indent
                                                                                  : VisualStructureCommand::outdent;
                // The menu names its command outright, so there is no choice by context as for the
                // keys: a list item picked inside a quote still runs the list command, and a quote
                // item picked outside one still asks the quote's plan.
                expected = which < 2 ? quoteCommand(before, projection, caret, command)
                                     : listCommand(before, projection, caret, command);
                f.view().setSelectedRange(caret);
                caretShown = caret.location;
                // Built after the selection is set, as the menu belongs to the place it is opened
                // at. The caller owns it, and it has to live until its action has run.
                std::unique_ptr<QMenu> menu(f.view().createContextMenu());
                for (QAction* action : menu->actions()) {
                    if (action->objectName() == QLatin1String(items[which])) {
                        // The item must be enabled even where the plan says no. A refusal is
                        // expected from the command itself, with its message or in silence, not
                        // from a greyed item.
                        ASSERT_TRUE(action->isEnabled()) << items[which];
                        action->trigger();
                    }
                }
                break;
            }
            case Step::taskClick: {
                QList<qsizetype> boxes;
                for (qsizetype i = 0; i < display.size(); ++i) {
                    // U+2610 is the open box and U+2611 the checked one. The texts used in this
                    // test contain neither, so each one found in the display has to stem from a
                    // task marker.
                    if (display.at(i) == QChar(0x2610) || display.at(i) == QChar(0x2611))
                        boxes.append(i);
                }
                // Edits may have removed the last box. The step then ends here, uncounted and
                // absent from the trail, and the next one is drawn.
                if (boxes.isEmpty())
                    continue;
                const qsizetype box = boxes.at(random.bounded(int(boxes.size())));
                const std::optional<Projection::Run> marker =
                    MarkdownVisualStructureContext::listMarkerRun(projection, box);
                ASSERT_TRUE(marker.has_value()) << "seed " << seed << ": a task box outside a list marker";
                what += QStringLiteral(" at %1").arg(box);
                // Planned from the position right behind the marker, because a position inside it
                // may have no place in the source. It belongs to the same item, so the plan
                // toggles the box that is clicked.
                expected = listCommand(before, projection, TextRange{marker->displayRange.end(), 0},
                                       VisualStructureCommand::toggleTask);
                QTextCursor left(f.view().document());
                left.setPosition(int(box));
                QTextCursor right(f.view().document());
                right.setPosition(int(box + 1));
                // Aims at the middle between the cursor positions before and behind the box: with
                // these at x 10 and 24 the click goes to 17, well clear of either edge.
                // `cursorRect` counts in the viewport, so the viewport is what gets the click.
                QTest::mouseClick(
                    f.view().viewport(), Qt::LeftButton, {},
                    QPoint((f.view().cursorRect(left).center().x() + f.view().cursorRect(right).center().x()) / 2,
                           f.view().cursorRect(left).center().y()));
                break;
            }
            case Step::paste: {
                // Each entry has a point of its own: plain words, CRLF, nothing at all, a lone
                // line break, a list item, inline markup, and a table without a final line break
                // that could grow together with what follows.
                static const QStringList texts = {
                    QStringLiteral("pasted words"), QStringLiteral("one\r\ntwo"), QString(),
                    QStringLiteral("\r\n"),         QStringLiteral("- item"),     QStringLiteral("**bold** text"),
                    QStringLiteral("| x |\n|---|")};
                const QString text = texts.at(random.bounded(int(texts.size())));
                // Beside a table half of the time.
                qsizetype at = randomCaret(random, projection);
                const QStringList tables = tablesOf(projection);
                if (!tables.isEmpty() && random.bounded(2)) {
                    for (qsizetype i = 0; i < projection.runs.size(); ++i) {
                        if (projection.runs[i].table) {
                            // Either edge of the first table: at [5,6) this gives 5 or 6. There
                            // the paste must be kept apart from the table, which is the reason for
                            // the padding that `insertion` allows.
                            at = projection.runs[i].displayRange.location +
                                 random.bounded(2) * projection.runs[i].displayRange.length;
                            break;
                        }
                    }
                }
                const TextRange caret{at, 0};
                what += QStringLiteral(" \"%1\" at %2").arg(text.toHtmlEscaped(), QString::number(at));
                expected = insertion(before, projection, caret, text);
                setClipboardText(text);
                // Read again, since the pasted text has replaced the step's marker text. A paste
                // that falls back must leave this on the clipboard.
                clipboardBefore = clipboardText();
                f.view().setSelectedRange(caret);
                caretShown = caret.location;
                // Sent as a key press, so the shortcut is tested along with the paste. On macOS
                // Qt's `ControlModifier` stands for the Command key.
                QTest::keyClick(&f.view(), Qt::Key_V, Qt::ControlModifier);
                break;
            }
            case Step::drop: {
                // The writer drops where the view shows: the place is scrolled into view first.
                const qsizetype at = randomCaret(random, projection);
                f.view().setSelectedRange(TextRange{at, 0});
                caretShown = at;
                QTextCursor cursor(f.view().document());
                cursor.setPosition(int(at));
                const QPoint point = f.view().cursorRect(cursor).center();
                // The view is asked where this point lies, as the point may resolve to a position
                // other than `at`. A negative answer becomes 0 and a large one the end of the
                // text, so the result can be used as a position in any case.
                const qsizetype dropAt =
                    std::min(std::max<qsizetype>(f.view().positionAtViewportPoint(point), 0), f.view().textLength());
                // In the trail the drop is marked "|", attachments appear as "@" and line breaks
                // as "/", which keeps the display on one line.
                what +=
                    QStringLiteral(" at %1 (caret %2, display \"%3\")")
                        .arg(dropAt)
                        .arg(at)
                        .arg(QString(display).insert(dropAt, u'|').replace(QChar(0xFFFC), u'@').replace(u'\n', u'/'));
                expected = droppedPicture(before, projection, dropAt, f.folder.path());
                QMimeData data;
                data.setUrls({f.newPicture(++pictures)});
                // Enter, move and drop follow each other as in a real drag, since a widget may
                // decide at the first two whether it takes the data. `sendEvent` returns after the
                // event is handled, so the local `data` outlives each of them.
                QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(f.view().viewport(), &enter);
                QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(f.view().viewport(), &move);
                QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(f.view().viewport(), &drop);
                break;
            }
            case Step::copy:
            case Step::cut: {
                const std::optional<TextRange> selection = selectionOverAttachment(random, projection);
                if (!selection)
                    continue;
                what += QStringLiteral(" [%1,%2)").arg(selection->location).arg(selection->end());
                // The Markdown under the selection, which is what a copy or cut has to put on the
                // clipboard. It stays empty when the selection has no source range, and then the
                // clipboard must not change.
                std::optional<QString> markdown;
                try {
                    const Projection::Range range = projection.sourceRange({selection->location, selection->length});
                    markdown = before.mid(range.location, range.length);
                } catch (const ProjectionError&) {
                    markdown.reset();
                }
                // A copy leaves the document alone, so the walk files it under refusals, although
                // it did its work. The clipboard check there has a case for it, and the final
                // count makes an exception.
                if (step == Step::copy) {
                    expected = Expectation::unchanged(QStringLiteral("copy"));
                    expected.clipboard = markdown;
                } else if (!markdown) {
                    expected = Expectation::unchanged(QStringLiteral("cut of a selection with no source"));
                } else {
                    expected = cutSelection(before, projection, *selection);
                    // Set even if the cut is expected to be refused. It is read for a cut only
                    // after the document has changed; a refused cut must leave the old clipboard.
                    expected.clipboard = markdown;
                }
                f.view().setSelectedRange(*selection);
                caretShown = selection->location;
                if (step == Step::copy)
                    f.view().copy();
                else
                    f.view().cut();
                break;
            }
            case Step::link: {
                // "page.md" is the destination that the random documents already use, so an
                // unchanged destination can come up. One entry has a space and one is empty, to
                // try what the link rules say about them.
                static const QStringList destinations = {QStringLiteral("https://example.com/a"),
                                                         QStringLiteral("notes/b.md"), QStringLiteral("page.md"),
                                                         QStringLiteral("c d.md"), QString()};
                const QString destination = destinations.at(random.bounded(int(destinations.size())));
                // The inside of a link, a word of plain text, or any caret.
                TextRange selection{randomCaret(random, projection), 0};
                const int kind = random.bounded(3);
                if (kind < 2) {
                    QList<TextRange> candidates;
                    for (qsizetype i = 0; i < projection.runs.size(); ++i) {
                        const Projection::Run run = projection.runs[i];
                        // A run needs two characters to have an inside. Attachments and list
                        // markers are no text that a link could be put on.
                        if (run.displayRange.length < 2 || run.isAttachment() || run.listMarkerText)
                            continue;
                        // One position into the run, where the caret is inside the link's text and
                        // not at its edge.
                        if (kind == 0 && run.linkDestination)
                            candidates.append(TextRange{run.displayRange.location + 1, 0});
                        if (kind == 1 && !run.linkDestination && run.style == Projection::RunStyle::body) {
                            const QString text = display.mid(run.displayRange.location, run.displayRange.length);
                            // Takes the first word: "beta gamma" gives length 4. Without a usable
                            // space the trimmed length is taken, and a run of mere spaces has
                            // length 0 and is passed over.
                            const qsizetype space = text.indexOf(u' ');
                            const qsizetype length = space > 0 ? space : text.trimmed().size();
                            if (length > 0)
                                candidates.append(TextRange{run.displayRange.location, length});
                        }
                    }
                    if (!candidates.isEmpty())
                        selection = candidates.at(random.bounded(int(candidates.size())));
                }
                what +=
                    QStringLiteral(" \"%1\" at [%2,%3)").arg(destination).arg(selection.location).arg(selection.end());
                // Whether the dialog has to appear. It stays true for a destination that will be
                // refused, because the dialog opens before it knows what will be typed.
                bool opens = true;
                try {
                    const Projection::Range range{selection.location, selection.length};
                    std::optional<Projection::PreparedEdit> prepared;
                    bool creating = false;
                    // Goes the dialog's two ways in turn: edit the link at the selection, or make
                    // one from plain text if no single supported link is there. Any other
                    // `LinkError`, and whatever the second attempt throws, reaches the outer
                    // handlers.
                    try {
                        const Projection::InlineLinkReview link = projection.reviewInlineLink(range);
                        // Nothing would change, so `prepared` stays empty and no plan is needed.
                        // The dialog still opens, and it has to close without an error on Apply.
                        if (destination == link.destination) {
                            expected = Expectation::unchanged(QStringLiteral("the same destination"));
                        } else {
                            prepared = projection.prepareLinkTargetEdit(link, destination);
                        }
                    } catch (const LinkError& error) {
                        if (error.errorCase() != LinkError::Case::noSingleSupportedLink)
                            throw;
                        creating = true;
                        prepared = projection.prepareLinkCreation(projection.reviewPlainLink(range), destination);
                    }
                    if (prepared) {
                        // Setting a destination must not change what the writer reads. If the plan
                        // would alter the display, the dialog has to stay open with its message
                        // and the document has to stay as it was.
                        if (!(prepared->update.projection.displayText == projection.displayText)) {
                            expected = Expectation::unchanged(QStringLiteral("a link that would read differently"));
                            shownLinkMessage = localizedString(QStringLiteral("visual.link.stale"));
                        } else {
                            expected = Expectation::exactly(applied(before, prepared->patch),
                                                            creating ? QStringLiteral("the link creation")
                                                                     : QStringLiteral("the link edit"));
                        }
                    }
                } catch (const LinkError& error) {
                    // Seen here, this case means that both attempts failed: there is neither a
                    // link to edit nor text to make one from. The command then falls back before
                    // any dialog opens.
                    if (error.errorCase() == LinkError::Case::noSingleSupportedLink) {
                        opens = false;
                        expected = Expectation::fallback(QStringLiteral("visual.link.createOrEditUnsupported"),
                                                         QStringLiteral("no link to edit or make"));
                    } else {
                        expected = Expectation::unchanged(QStringLiteral("a destination the link cannot take"));
                        shownLinkMessage = localizedString(QStringLiteral("visual.link.invalid"));
                    }
                } catch (const std::exception&) {
                    // A range the review cannot read: the dialog does not open, or refuses.
                    expected = Expectation::unchanged(QStringLiteral("a review the projection refuses"));
                    opens = false;
                }
                f.view().setSelectedRange(selection);
                caretShown = selection.location;
                f.host->coordinator().editLinkTarget();
                // `host` is tested again because the command may have left the visual editor and
                // taken the host with it.
                MacLinkTargetEditorController* dialog = f.host ? f.host->coordinator().activeLinkController() : nullptr;
                if (opens && expected.fallbackKeys.isEmpty()) {
                    ASSERT_NE(dialog, nullptr)
                        << "seed " << seed << " step " << stepIndex << ": " << what.toStdString() << "\n"
                        << before.toStdString();
                }
                // Runs whenever a dialog is there, even if none was required, so that no dialog is
                // left open for the next step.
                if (dialog) {
                    dialog->addressField()->setText(destination);
                    QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
                    QApplication::processEvents();
                    // The pointer is only compared until it proves to be the active controller;
                    // after a successful apply it may no longer be valid, so the label must not be
                    // read before this test.
                    if (f.host && f.host->coordinator().activeLinkController() == dialog) {
                        // Still open: it tells why, and the writer cancels.
                        if (shownLinkMessage) {
                            EXPECT_EQ(dialog->errorLabel()->text(), *shownLinkMessage)
                                << "seed " << seed << " step " << stepIndex << ": " << what.toStdString();
                        } else {
                            ADD_FAILURE()
                                << "seed " << seed << " step " << stepIndex
                                << ": the dialog stayed open: " << dialog->errorLabel()->text().toStdString() << "\n"
                                << what.toStdString() << "\n"
                                << before.toStdString();
                        }
                        // Closes the refused dialog so that the next step starts from the plain
                        // editor.
                        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
                        QApplication::processEvents();
                    } else if (shownLinkMessage) {
                        ADD_FAILURE() << "seed " << seed << " step " << stepIndex
                                      << ": the dialog closed on an apply it should refuse: " << what.toStdString();
                    }
                }
                break;
            }
            case Step::typing: {
                TextRange selection{randomCaret(random, projection), 0};
                if (random.bounded(4) == 0) {
                    // Up to three characters are selected, one time in four, to have typing
                    // replace text as well as insert it.
                    const qsizetype end =
                        wholePosition(display, std::min<qsizetype>(display.size(), selection.location + 3));
                    selection = TextRange{selection.location, end - selection.location};
                    // A selected table is opened, not typed over: that is another test's business; and the end
                    // stays where a caret could be.
                    if (nearTable(projection, selection) || !mapsToSource(projection, selection.end()))
                        selection.length = 0;
                }
                const QString typed = random.bounded(3) ? QStringLiteral("q") : QStringLiteral(" ");
                what += QStringLiteral(" \"%1\" at [%2,%3)").arg(typed).arg(selection.location).arg(selection.end());
                expected = typedText(before, projection, selection, typed);
                f.view().setSelectedRange(selection);
                caretShown = selection.location;
                // Sent as key presses, so that the text passes through the view's own input
                // handling.
                QTest::keyClicks(&f.view(), typed);
                break;
            }
            // Lies outside the range of the draw and is listed to make the switch complete.
            case Step::count:
                break;
            }
            // Two passes, since handling an event may queue another. Text, route and messages are
            // read after both.
            QApplication::processEvents();
            QApplication::processEvents();
            // The steps of this seed so far, one to a line, so that a failure shows how the
            // document got into its state.
            trail += what + u'\n';

            const QString after = f.documentText();
            const Route route = f.route->effectiveRoute();
            // The texts go into a single `arg` call, which fills its places in one pass. In a
            // chain of calls, a "%1" inside the document would be taken for a place to fill.
            const QString context =
                QStringLiteral(
                    "seed %1 step %2: %3 (%4)\nbefore:\n%5\nafter:\n%6\ndisplay before (caret |):\n%7\ntrail:\n%8")
                    .arg(seed)
                    .arg(stepIndex)
                    .arg(what, expected.why, before, after,
                         QString(display).insert(std::min(caretShown, display.size()), u'|'), trail);
            const auto status = f.w.status().statusMessage();
            // Demanded of refusals and fallbacks as well: declining a step is a normal outcome and
            // must not be reported as an error of the host.
            EXPECT_TRUE(f.hostErrors.isEmpty()) << f.hostErrors.join(u'|').toStdString() << "\n"
                                                << context.toStdString();

            if (route != Route::visual) {
                // A fallback: nothing changed, and the message says why.
                ++reached.fallbacks;
                EXPECT_EQ(after, before) << "a fallback changed the document\n" << context.toStdString();
                QStringList messages;
                // Without expected keys the list stays empty and the test below fails, so this
                // also catches a fallback that nobody planned.
                for (const QString& key : expected.fallbackKeys)
                    messages.append(localizedString(key));
                EXPECT_TRUE(messages.contains(status)) << "fallback with \"" << status.toStdString() << "\"\n"
                                                       << context.toStdString();
                EXPECT_EQ(clipboardText().toStdString(), clipboardBefore.toStdString()) << context.toStdString();
                if (::testing::Test::HasFailure())
                    return;
                // The old host is closed before the route goes back to visual, so that the walk
                // continues in an editor built over the unchanged document.
                f.closeHost();
                f.switchToVisual();
                if (f.route->effectiveRoute() != Route::visual) {
                    ADD_FAILURE() << "could not go back to the visual editor\n" << context.toStdString();
                    return;
                }
                f.view().setFocus();
                // Skips the checks for steps that stayed in the visual editor. The comparisons at
                // the head of the next step test the reopened one.
                continue;
            }

            // Holds for applied and refused steps alike: what the view shows must equal a
            // projection made from the document's text alone.
            EXPECT_EQ(f.view().rawText(), Projection(after).displayText.flat()) << "the display is not the document's\n"
                                                                                << context.toStdString();
            // An unchanged text is a refusal unless it is itself an accepted result. Typing beside
            // a table is such a case: its test only wants the tables intact, so the old text
            // passes and the step counts as applied.
            if (after == before && !(expected.source && *expected.source == before) &&
                !(expected.accepts && expected.accepts(before))) {
                ++reached.refused;
                // False where the plan gives an exact text or demands a fallback, so doing nothing
                // is caught in both cases.
                EXPECT_TRUE(expected.mayRefuse) << "refused a step its plan allows, or did not fall back\n"
                                                << context.toStdString();
                EXPECT_EQ(f.view().rawText(), display) << context.toStdString();
                if (step == Step::copy && expected.clipboard) {
                    EXPECT_EQ(clipboardText().toStdString(), expected.clipboard->toStdString())
                        << "copy\n"
                        << context.toStdString();
                } else {
                    EXPECT_EQ(clipboardText().toStdString(), clipboardBefore.toStdString())
                        << "a refusal wrote the clipboard\n"
                        << context.toStdString();
                }
                // A quiet refusal has to be quiet. The link dialog is excepted, because it gives
                // its reason in its own label and the walk does not look at the status message
                // then.
                if (!shownLinkMessage) {
                    EXPECT_TRUE(status.isEmpty()) << "a quiet refusal said \"" << status.toStdString() << "\"\n"
                                                  << context.toStdString();
                }
            } else {
                ++reached.applied[int(step)];
                // The exact text is compared if there is one, then the test. With neither, the
                // step had no right to change the document.
                if (expected.source) {
                    EXPECT_EQ(after, *expected.source) << context.toStdString();
                } else if (expected.accepts) {
                    EXPECT_TRUE(expected.accepts(after)) << "not the expected insertion\n" << context.toStdString();
                } else {
                    ADD_FAILURE() << "a step that should change nothing changed the document\n"
                                  << context.toStdString();
                }
                if (expected.clipboard) {
                    // Reached by an applied cut: the Markdown it removed has to be on the
                    // clipboard, as it stood in the source.
                    EXPECT_EQ(clipboardText().toStdString(), expected.clipboard->toStdString())
                        << context.toStdString();
                }
            }
            // The expectations above record a failure and go on, so the walk has to be ended here
            // by hand.
            if (::testing::Test::HasFailure())
                return;
        }
    }

    // The walk reached every kind of step, and both outcomes.
    for (int s = 0; s < int(Step::count); ++s) {
        // Copy is left out because it does not change the document and so is not counted as
        // applied.
        if (Step(s) != Step::copy) {
            EXPECT_GT(reached.applied[s], 0) << stepName(Step(s));
        }
    }
    // A walk that met no refusal or no fallback would have left that half of the checks untested,
    // and is reported for it.
    EXPECT_GT(reached.refused, 0);
    EXPECT_GT(reached.fallbacks, 0);
}

} // namespace
} // namespace lumaroo
