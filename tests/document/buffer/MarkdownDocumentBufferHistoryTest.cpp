// Long random sequences of edits, undo and redo, driven the way the editing session drives them: the
// history commits the LF-view transaction, the buffer applies the matching raw patch, and undo and
// redo replay the recorded raw patches. After every step both are held against a naive model: the
// file image as a plain byte string, the LF view as a plain UTF-16 string, and the undo and redo
// stacks as lists of whole states.

#include "document/buffer/DocumentPersistentIDMap.h"
#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/history/DocumentTransactionError.h"
#include "document/history/DocumentTransactionHistory.h"

#include "document/buffer/MarkdownDocumentBufferTestSupport.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <deque>
#include <set>
#include <vector>

namespace lumaroo {
namespace {

using Buffer = MarkdownDocumentBuffer;
using BufferError = Buffer::BufferError;
using LineEnding = Buffer::LineEnding;
using RawPatch = Buffer::RawPatch;

// MARK: The naive model

struct ModelState {
    // Raw offsets in the maps below count from the start of this, not from the content.
    QByteArray image; // the whole file image, byte-order mark included
    QString text;     // the LF view
    bool operator==(const ModelState&) const = default;
};

// One byte at a time: the editable positions of the content and the edit of an LF-view range.
class NaiveDocument final {
public:
    // The image must begin with bomLength bytes of mark, or none when it is 0. The text starts
    // empty and is derived in the body, once the image and the mark's length are in place for
    // content().
    NaiveDocument(QByteArray image, qint64 bomLength, LineEnding fallback)
        : m_state{std::move(image), {}}, m_bomLength(bomLength), m_fallback(fallback)
    {
        m_state.text = test::referenceLFView(content());
        refreshBoundaries();
    }

    // A collision means the edit was refused because a CR and an LF from separate breaks would
    // meet. Only the changed outcome alters the state.
    enum class Outcome { changed, unchanged, collision };

    const ModelState& state() const { return m_state; }
    // Takes over a state recorded earlier, for undo and redo. The offset maps belong to the old
    // image and must be rebuilt with it. The mark's length and the fallback stay, so the state has
    // to come from this same document.
    void setState(const ModelState& state)
    {
        m_state = state;
        refreshBoundaries();
    }
    QByteArray content() const { return m_state.image.sliced(m_bomLength); }
    qint64 bomLength() const { return m_bomLength; }
    // UTF-16 offset to raw offset (byte-order mark included) of every editable position.
    const std::map<qint64, qint64>& rawForUnits() const { return m_rawForUnits; }
    // The reverse map. An offset missing from either map is not an editable position, and the
    // checks expect the buffer to throw for it.
    const std::map<qint64, qint64>& unitsForRaw() const { return m_unitsForRaw; }
    // Comes out in ascending order, because the map is sorted by its key. The random edits rely on
    // this when they pick a start and a later end by index.
    std::vector<qint64> boundaryUnits() const
    {
        std::vector<qint64> units;
        for (const auto& entry : m_rawForUnits)
            units.push_back(entry.first);
        return units;
    }

    // Replaces the LF-view range by `replacementLF` (no CR in it) and writes its line breaks as the
    // document's rules say: the preference, the first break at or after the location, the last
    // break of the document, the fallback.
    Outcome edit(qint64 location, qint64 length, const QString& replacementLF, std::optional<LineEnding> preferred)
    {
        const QByteArray bytes = content();
        // at() throws std::out_of_range for an offset that is no editable position, so callers
        // must pass boundaries for both ends.
        const qint64 start = m_rawForUnits.at(location) - m_bomLength;
        const qint64 end = m_rawForUnits.at(location + length) - m_bomLength;
        const QByteArray replacedLF = replacementLF.toUtf8();
        // The replaced bytes are brought to LF form to compare them with the replacement. Pairs go
        // first: turning each CR into LF first would make two breaks out of one CR LF. Replacing a
        // CR LF by a line break is therefore unchanged, whatever ending is preferred.
        QByteArray expected = bytes.mid(start, end - start);
        expected.replace("\r\n", "\n");
        expected.replace('\r', '\n');
        if (expected == replacedLF)
            return Outcome::unchanged;

        // A preference wins over the breaks found in the document, and one ending is used for all
        // breaks of the replacement.
        const LineEnding ending = preferred ? *preferred : chooseEnding(bytes, start);
        QByteArray written = replacedLF;
        written.replace("\n", Buffer::lineEndingBytes(ending).toByteArray());

        // Inserting an LF after the CR in "a\rb" would give "a\r\nb", one break where there should
        // be two. Removing the x from "\rx\n" would fuse two breaks in the same way. The empty
        // case is told apart first, since front() and back() need a byte.
        const bool crBefore = start > 0 && bytes[start - 1] == '\r';
        const bool lfAfter = end < bytes.size() && bytes[end] == '\n';
        if (written.isEmpty() ? (crBefore && lfAfter)
                              : ((crBefore && written.front() == '\n') || (written.back() == '\r' && lfAfter)))
            return Outcome::collision;

        // Only the content is spliced; the mark is put back in front untouched. The text is then
        // derived from all the bytes instead of being patched, so an error cannot build up over
        // many edits.
        m_state.image = m_state.image.first(m_bomLength) + bytes.first(start) + written + bytes.sliced(end);
        m_state.text = test::referenceLFView(content());
        refreshBoundaries();
        return Outcome::changed;
    }

private:
    // Looks forward from start, then back from the end of the content. In "a\nb\r\nc", an edit at
    // byte 2 finds the CR LF ahead, and so does one at byte 5, by the backward search.
    LineEnding chooseEnding(const QByteArray& bytes, qint64 start) const
    {
        for (qint64 i = start; i < bytes.size(); ++i) {
            if (bytes[i] == '\n')
                return LineEnding::lf;
            if (bytes[i] == '\r')
                return i + 1 < bytes.size() && bytes[i + 1] == '\n' ? LineEnding::crlf : LineEnding::cr;
        }
        // Nothing was found from start onwards, so any hit lies before it. Walking backwards meets
        // the LF of a pair first, which is why a CR seen here can only be a lone one.
        for (qint64 i = bytes.size() - 1; i >= 0; --i) {
            if (bytes[i] == '\r')
                return LineEnding::cr;
            if (bytes[i] == '\n')
                return i > 0 && bytes[i - 1] == '\r' ? LineEnding::crlf : LineEnding::lf;
        }
        return m_fallback;
    }

    // Must run after each change of the image, since both maps are derived from it.
    void refreshBoundaries()
    {
        m_rawForUnits.clear();
        m_unitsForRaw.clear();
        // The reference offsets count from the content, so the mark is added: content offset 2
        // behind a three-byte mark is stored as 5.
        for (const auto& [raw, units] : test::referenceBoundaries(content())) {
            m_rawForUnits[units] = raw + m_bomLength;
            m_unitsForRaw[raw + m_bomLength] = units;
        }
    }

    ModelState m_state;
    qint64 m_bomLength;
    LineEnding m_fallback;
    std::map<qint64, qint64> m_rawForUnits;
    std::map<qint64, qint64> m_unitsForRaw;
};

// The undo and redo stacks as whole states, with the grouping and retention rules of the history.
struct ModelHistory {
    // One undo step. It may cover several transactions, and undo or redo jumps over all of them at
    // once between the two whole states.
    struct Group {
        // Empty for an edit made without a group; such an edit is never joined by a later one.
        std::optional<QUuid> id;
        DocumentEditOrigin origin;
        ModelState before;
        ModelState after;
        std::vector<QUuid> transactionIDs;
        // The bytes of its transactions, summed, as they count towards maximumUndoBytes.
        qint64 cost = 0;
    };

    DocumentTransactionHistory::Limits limits;
    std::deque<Group> undo;  // newest at the back
    std::vector<Group> redo; // the group undone last at the back
    // Grows by one for each commit and by the number of transactions for each undo or redo; it
    // never goes back.
    quint64 revision = 0;
    // True only straight after a commit that had a group ID. Undo and redo clear it.
    bool mayJoin = false;
    // The ID and origin of a group that was evicted while still being added to. It is set only
    // while the undo stack is empty.
    std::optional<std::pair<QUuid, DocumentEditOrigin>> discarded;

    qint64 undoCount() const { return countOf(undo); }
    qint64 redoCount() const { return countOf(redo); }
    qint64 undoBytes() const
    {
        qint64 bytes = 0;
        for (const Group& group : undo)
            bytes += group.cost;
        return bytes;
    }
    // Covers both stacks, because an undone transaction still needs its raw patch for redo.
    std::set<QUuid> retainedIDs() const
    {
        std::set<QUuid> ids;
        for (const Group& group : undo)
            ids.insert(group.transactionIDs.begin(), group.transactionIDs.end());
        for (const Group& group : redo)
            ids.insert(group.transactionIDs.begin(), group.transactionIDs.end());
        return ids;
    }

    // Records an edit in one of three ways: not at all when its group was discarded, merged into
    // the newest group when ID and origin match, or as a new group. Eviction follows, from the
    // oldest group.
    void commit(const QUuid& transactionID, std::optional<QUuid> groupID, DocumentEditOrigin origin, qint64 cost,
                const ModelState& before, const ModelState& after)
    {
        ++revision;
        redo.clear();
        if (mayJoin && discarded && groupID && *groupID == discarded->first && origin == discarded->second) {
            // the group outgrew the limits; its further edits are not recorded for undo
        } else if (mayJoin && groupID && !undo.empty() && undo.back().id == groupID && undo.back().origin == origin) {
            // The group's before state stays, so one undo goes back to where the group began.
            undo.back().after = after;
            undo.back().transactionIDs.push_back(transactionID);
            undo.back().cost += cost;
        } else {
            // A new group ends the discarded one for good, even if its ID turns up again later.
            discarded.reset();
            undo.push_back({groupID, origin, before, after, {transactionID}, cost});
        }
        mayJoin = groupID.has_value();
        // Whole groups are dropped, and that can include the one just extended. With a limit of 24
        // entries, a lone group reaching 25 transactions is removed entirely and not trimmed to
        // 24.
        while (!undo.empty() && (undoCount() > limits.maximumHistoryEntries || undoBytes() > limits.maximumUndoBytes))
            undo.pop_front();
        // Remembers the dropped group. Otherwise its next edit would open a new group whose undo
        // went back only to the middle of the typing.
        if (undo.empty() && groupID)
            discarded = std::pair{*groupID, origin};
    }

private:
    // Counts transactions and not groups: groups of 3 and 2 transactions give 5. A template
    // because one stack is a deque and the other a vector.
    template <typename Stack> static qint64 countOf(const Stack& stack)
    {
        qint64 count = 0;
        for (const Group& group : stack)
            count += qint64(group.transactionIDs.size());
        return count;
    }
};

// MARK: The session under test

struct Session {
    Buffer buffer;
    DocumentTransactionHistory history;
    // The raw patch of each transaction the history still retains, keyed by transaction ID. The
    // history itself knows only the LF view.
    DocumentPersistentIDMap<RawPatch> rawEdits;
    DocumentTextRange selection;
};

// Pairs must be replaced before lone CRs, or each CR LF would come out as two line feeds.
QString linesAsLF(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// Applies an edit to copies of the buffer and history and stores them back only when both agree.
std::optional<DocumentCommittedEdit> applyEdit(Session& session, qint64 location, qint64 length,
                                               const QString& replacement, std::optional<LineEnding> preferred,
                                               std::optional<QUuid> groupID, DocumentEditOrigin origin)
{
    Buffer buffer = session.buffer;
    DocumentTransactionHistory history = session.history;
    // Read before the raw patch is made, because making it also changes the buffer copy, as the
    // text check after the commit shows.
    const QString expected = buffer.bufferText(location, length);
    const QString normalized = linesAsLF(replacement);
    const std::optional<RawPatch> raw = buffer.makeRawPatch(location, length, normalized, preferred);

    DocumentEditTransaction transaction;
    transaction.id = QUuid::createUuid();
    transaction.documentID = history.documentID();
    transaction.baseRevision = history.revision();
    transaction.patch = {{location, length}, expected, normalized};
    transaction.selectionBefore = session.selection;
    // The caret lands after the inserted text, counted in LF form, where a CR LF takes one unit.
    transaction.selectionAfter = {location + normalized.size(), 0};
    transaction.origin = origin;
    transaction.undoGroupID = groupID;
    // Lets the history count the raw bytes kept beside its own patch towards the undo limit.
    transaction.retainedPayloadByteCount = raw ? raw->expectedBytes.size() + raw->replacementBytes.size() : 0;
    const auto committed = history.commit(transaction);
    // Buffer and history must agree on whether the edit changes anything at all.
    EXPECT_EQ(raw.has_value(), committed.has_value());
    if (!committed)
        return std::nullopt;
    EXPECT_EQ(buffer.bufferText(location, normalized.size()), normalized);

    // A commit is not always retained: an edit of a discarded group goes through but cannot be
    // undone, and its raw patch would never be used or removed.
    if (history.retainedTransactionIDs().contains(transaction.id))
        session.rawEdits.setValue(*raw, transaction.id);
    // Drops the patches of transactions that left with this commit, such as evicted groups and the
    // cleared redo stack.
    for (const QUuid& removed : history.lastRemovedTransactionIDs())
        session.rawEdits.removeValue(removed);
    // Nothing is stored before this point, so an exception from the buffer or the history leaves
    // the session as it was.
    session.buffer = std::move(buffer);
    session.history = std::move(history);
    session.selection = transaction.selectionAfter;
    return committed;
}

// Replays one group on copies and stores them when all of its patches have been applied. With
// nothing to replay the history throws, and the session stays untouched.
DocumentTransactionHistory::ReplayResult undoOrRedo(Session& session, bool undo)
{
    Buffer buffer = session.buffer;
    DocumentTransactionHistory history = session.history;
    const auto result = undo ? history.undo() : history.redo();
    EXPECT_EQ(result.patches.size(), result.transactionIDs.size());
    // The two lists run in parallel, and each patch's range refers to the text as the patches
    // before it left it. Applying them in another order would break the text checks.
    for (qsizetype i = 0; i < result.patches.size(); ++i) {
        const DocumentTextPatch& patch = result.patches[i];
        const auto raw = session.rawEdits.value(result.transactionIDs[i]);
        if (!raw) {
            ADD_FAILURE() << "no raw patch kept for a transaction of the history";
            return result;
        }
        EXPECT_EQ(buffer.bufferText(patch.range.location, patch.range.length), patch.expectedText);
        // The history hands out its patches already turned in the direction of the replay, but the
        // raw ones are stored as first made, so undo has to invert them.
        buffer.applyRawPatch(undo ? Buffer::invertedRawPatch(*raw) : *raw);
        EXPECT_EQ(buffer.bufferText(patch.range.location, patch.replacementText.size()), patch.replacementText);
    }
    session.buffer = std::move(buffer);
    session.history = std::move(history);
    session.selection = result.selection;
    return result;
}

// MARK: Checks

void expectSessionMatchesModel(const Session& session, const NaiveDocument& document, const ModelHistory& model,
                               std::mt19937& engine, bool sweepEveryOffset)
{
    // The ASSERT macros return from this function only, so the caller has to look for failures
    // itself.
    const ModelState& state = document.state();
    ASSERT_EQ(session.buffer.snapshot().snapshotRawData(), state.image);
    ASSERT_EQ(session.buffer.documentBufferText(), state.text);
    ASSERT_EQ(session.history.textStorage().text(), state.text);
    ASSERT_EQ(session.buffer.utf16Count(), state.text.size());
    ASSERT_EQ(session.history.textStorage().utf16Count(), state.text.size());

    ASSERT_EQ(session.history.revision(), model.revision);
    ASSERT_EQ(session.history.undoTransactionCount(), model.undoCount());
    ASSERT_EQ(session.history.redoTransactionCount(), model.redoCount());
    ASSERT_EQ(session.history.undoGroups().count(), qint64(model.undo.size()));
    ASSERT_EQ(session.history.redoGroups().count(), qint64(model.redo.size()));
    ASSERT_EQ(session.history.undoByteCount(), quint64(model.undoBytes()));
    ASSERT_EQ(session.history.mayJoinPreviousGroup(), model.mayJoin);
    ASSERT_EQ(session.history.discardedUndoGroup().has_value(), model.discarded.has_value());

    // A raw patch for every transaction the history retains, and for no other.
    std::set<QUuid> retained;
    session.history.retainedTransactionIDs().forEach([&](const QUuid& id, bool) { retained.insert(id); });
    ASSERT_EQ(retained, model.retainedIDs());
    // An equal count together with every retained ID being present leaves no room for a leftover
    // patch.
    ASSERT_EQ(session.rawEdits.count(), qint64(retained.size()));
    for (const QUuid& id : retained)
        ASSERT_TRUE(session.rawEdits.contains(id));

    // A fresh buffer over the same bytes is an equal snapshot, whatever the shape of either rope.
    const Buffer fresh = Buffer::makeDocumentBufferFromContent(state.image, document.bomLength() != 0,
                                                               session.buffer.fallbackLineEnding());
    ASSERT_EQ(fresh.snapshot(), session.buffer.snapshot());
    // An empty image may have no root, and then both sides count as 0.
    ASSERT_EQ(session.buffer.root() ? session.buffer.root()->hash : 0, fresh.root() ? fresh.root()->hash : 0);

    // Offsets: a sample every step, all of them now and then.
    const qint64 imageSize = state.image.size();
    const qint64 unitCount = state.text.size();
    // An offset the model does not know, for instance between CR and LF or inside a scalar, must
    // be refused with an exception and not rounded to a neighbour.
    auto checkRaw = [&](qint64 raw) {
        const auto found = document.unitsForRaw().find(raw);
        if (found != document.unitsForRaw().end()) {
            ASSERT_EQ(session.buffer.utf16OffsetForRawOffset(raw), found->second) << "raw " << raw;
        } else {
            ASSERT_THROW(session.buffer.utf16OffsetForRawOffset(raw), BufferError) << "raw " << raw;
        }
    };
    auto checkUnits = [&](qint64 units) {
        const auto found = document.rawForUnits().find(units);
        if (found != document.rawForUnits().end()) {
            ASSERT_EQ(session.buffer.rawOffsetForUTF16Offset(units), found->second) << "units " << units;
        } else {
            ASSERT_THROW(session.buffer.rawOffsetForUTF16Offset(units), BufferError) << "units " << units;
        }
    };
    if (sweepEveryOffset) {
        // Runs one past the end, so that an offset beyond the image is tried as well.
        for (qint64 raw = 0; raw <= imageSize + 1; ++raw)
            checkRaw(raw);
        for (qint64 units = 0; units <= unitCount + 1; ++units)
            checkUnits(units);
        // Walks the whole rope, so it is left to the steps that sweep all offsets.
        ASSERT_EQ(test::ropeInvariantViolation(session.buffer.root()), "");
    } else {
        for (int i = 0; i < 8; ++i) {
            checkRaw(std::uniform_int_distribution<qint64>(0, imageSize + 1)(engine));
            checkUnits(std::uniform_int_distribution<qint64>(0, unitCount + 1)(engine));
        }
    }
}

// MARK: The run

struct RunStatistics {
    // Edits that changed the document. Joined edits and the two insertion counters below are
    // subsets of it.
    int edits = 0;
    int unchanged = 0;
    int collisions = 0;
    int splitScalars = 0;
    int undos = 0;
    int redos = 0;
    // Attempts on an empty stack, which must throw; they are counted apart from the undos that
    // went through.
    int emptyUndos = 0;
    int emptyRedos = 0;
    int joinedEdits = 0;
    int fourByteInsertions = 0;
    int crlfInsertions = 0;
};

struct RunConfiguration {
    unsigned seed;
    bool withByteOrderMark;
    int steps;
};

// Drives one session and its model through the same random steps and compares them after each.
// Every choice of text, range and action comes from the one seeded engine, so a seed and step
// number from a failure message lead back to the same edit. Only the UUIDs differ between runs.
RunStatistics runRandomSession(const RunConfiguration& configuration)
{
    test::RandomText random(configuration.seed);
    std::mt19937& engine = random.engine();
    auto chance = [&](int percent) { return random.uniform(0, 99) < percent; };

    QByteArray image = random.bytes(2500);
    if (configuration.withByteOrderMark)
        image.prepend("\xEF\xBB\xBF");
    Buffer buffer = Buffer::makeDocumentBuffer(image);

    DocumentTransactionHistory::Limits limits;
    limits.maximumHistoryEntries = 24; // small, so that eviction happens all the time
    limits.maximumRemapEntries = 64;
    limits.maximumUndoBytes = 6000;
    Session session{
        buffer, DocumentTransactionHistory(QUuid::createUuid(), buffer.documentBufferText(), limits), {}, {}};
    // The model takes the mark's length and the fallback ending from the buffer; it does not work
    // them out itself.
    NaiveDocument document(image, buffer.bomLength(), buffer.fallbackLineEnding());
    ModelHistory model;
    model.limits = limits;

    RunStatistics statistics;
    // Shared by many edits in a row so that they can join, and renewed now and then further down.
    std::optional<QUuid> typingGroup = QUuid::createUuid();
    for (int step = 0; step < configuration.steps; ++step) {
        SCOPED_TRACE(::testing::Message() << "seed " << configuration.seed << " step " << step);
        // Of 100 equally likely values, 12 undo, 8 redo and the other 80 edit.
        const int action = random.uniform(0, 99);
        if (action < 12) {
            // Noted beforehand, because it decides afterwards whether success or the exception was
            // right.
            const bool empty = model.undo.empty();
            try {
                undoOrRedo(session, true);
                EXPECT_FALSE(empty);
                ModelHistory::Group group = model.undo.back();
                // The newest group always ends at the current state: edits go unrecorded only
                // while the undo stack is empty.
                EXPECT_EQ(document.state(), group.after);
                model.undo.pop_back();
                // Undo moves the revision forwards, by one for each transaction replayed.
                model.revision += group.transactionIDs.size();
                document.setState(group.before);
                model.redo.push_back(std::move(group));
                // The next edit starts a group of its own, even with the same group ID.
                model.mayJoin = false;
                model.discarded.reset();
                ++statistics.undos;
            } catch (const DocumentTransactionError& error) {
                EXPECT_TRUE(empty);
                EXPECT_EQ(error.errorCase(), DocumentTransactionError::Case::nothingToUndo);
                ++statistics.emptyUndos;
            }
        } else if (action < 20) {
            const bool empty = model.redo.empty();
            try {
                undoOrRedo(session, false);
                EXPECT_FALSE(empty);
                ModelHistory::Group group = model.redo.back();
                EXPECT_EQ(document.state(), group.before);
                model.redo.pop_back();
                model.revision += group.transactionIDs.size();
                document.setState(group.after);
                // No limits need checking here. The group returns to a stack that held it before
                // above the same older groups, since any commit in between would have cleared
                // redo.
                model.undo.push_back(std::move(group));
                model.mayJoin = false;
                model.discarded.reset();
                ++statistics.redos;
            } catch (const DocumentTransactionError& error) {
                EXPECT_TRUE(empty);
                EXPECT_EQ(error.errorCase(), DocumentTransactionError::Case::nothingToRedo);
                ++statistics.emptyRedos;
            }
        } else {
            // An edit. Mostly at editable positions; now and then between the units of an emoji, or
            // right after a lone CR with a replacement that starts with a line break.
            const std::vector<qint64> boundaries = document.boundaryUnits();
            const int first = random.uniform(0, int(boundaries.size()) - 1);
            // The span counts editable positions and not units, so a range cannot end inside a
            // pair. A span of 0 is a plain insertion, and the end is clipped to the last position.
            const int span = chance(80) ? random.uniform(0, 3) : random.uniform(0, 60);
            qint64 location = boundaries[first];
            qint64 end = boundaries[std::min(first + span, int(boundaries.size()) - 1)];
            QString replacement = test::decodeKeepingByteOrderMark(random.bytes(chance(25) ? 0 : random.uniform(1, 6)));
            std::optional<LineEnding> preferred;
            if (chance(30))
                preferred = Buffer::allLineEndings[random.uniform(0, 2)];

            const QByteArray content = document.content();
            if (chance(10)) {
                // Aim at a CR LF seam.
                std::vector<qint64> afterLoneCR;
                // Only editable positions are listed, and the middle of a CR LF is not one, so a
                // CR just before such a position stands alone.
                for (const auto& [raw, units] : document.unitsForRaw()) {
                    const qint64 offset = raw - document.bomLength();
                    if (offset > 0 && content[offset - 1] == '\r')
                        afterLoneCR.push_back(units);
                }
                if (!afterLoneCR.empty()) {
                    location = afterLoneCR[random.uniform(0, int(afterLoneCR.size()) - 1)];
                    // Either an insertion right after the CR or a range of one unit. Where one
                    // unit is no valid range, as at the end of the text or before an emoji, it
                    // falls back to the insertion.
                    end = location + (chance(50) ? 0 : 1);
                    if (!document.rawForUnits().count(end) || end > document.state().text.size())
                        end = location;
                    // Written as LF, the line feed collides with the CR before it. The empty text
                    // collides when the removed unit is followed by an LF; with an empty range it
                    // changes nothing.
                    replacement = chance(50) ? QStringLiteral("\n") : QString();
                    preferred = LineEnding::lf;
                }
            }
            bool splitsScalar = false;
            if (chance(4)) {
                // One unit past an editable position that starts a four-byte scalar.
                for (qint64 units : boundaries) {
                    // The next unit is missing from the map although it lies within the text, so
                    // it is the low half of a pair. When the text has no such scalar, the edit
                    // chosen above is used as it is.
                    if (!document.rawForUnits().count(units + 1) && units + 1 <= document.state().text.size()) {
                        location = units + 1;
                        end = location;
                        splitsScalar = true;
                        break;
                    }
                }
            }
            const qint64 length = end - location;

            std::optional<QUuid> groupID;
            // On average a group ID lasts for several edits. About three in ten edits carry none,
            // and a change of origin breaks a group even when its ID stays.
            if (chance(15))
                typingGroup = QUuid::createUuid();
            if (chance(70))
                groupID = typingGroup;
            const DocumentEditOrigin origin = chance(85) ? DocumentEditOrigin::source : DocumentEditOrigin::paste;

            // A copy, because the model's edit below overwrites the current state.
            const ModelState before = document.state();
            const QString replacementLF = linesAsLF(replacement);
            // The model is not asked here, as its lookup would throw for this offset. It keeps its
            // state, so the comparison after the step also proves that the refused edit left the
            // session alone.
            if (splitsScalar) {
                try {
                    applyEdit(session, location, length, replacement, preferred, groupID, origin);
                    ADD_FAILURE() << "an edit inside a four-byte scalar went through";
                } catch (const BufferError& error) {
                    EXPECT_EQ(error, BufferError::invalidUTF16Boundary(location));
                    ++statistics.splitScalars;
                }
            } else {
                // The model goes first and predicts the outcome. In case of a collision it stays
                // unchanged, like the session whose edit throws.
                const NaiveDocument::Outcome expected = document.edit(location, length, replacementLF, preferred);
                try {
                    const auto committed =
                        applyEdit(session, location, length, replacement, preferred, groupID, origin);
                    EXPECT_NE(expected, NaiveDocument::Outcome::collision);
                    EXPECT_EQ(committed.has_value(), expected == NaiveDocument::Outcome::changed);
                    if (committed) {
                        // The raw bytes of both sides plus twice their LF form in UTF-8. If "a"
                        // gives way to "bc" and the raw patch holds 1 and 2 bytes, the cost is 3 +
                        // 2 * (1 + 2) = 9.
                        const qint64 cost =
                            committed->transaction.retainedPayloadByteCount +
                            2 * (before.text.mid(location, length).toUtf8().size() + replacementLF.toUtf8().size());
                        // Worked out before the commit, which changes both the flag and the newest
                        // group.
                        const bool joins = model.mayJoin && groupID && !model.undo.empty() &&
                                           model.undo.back().id == groupID && model.undo.back().origin == origin;
                        model.commit(committed->transaction.id, groupID, origin, cost, before, document.state());
                        ++statistics.edits;
                        statistics.joinedEdits += joins ? 1 : 0;
                        // Looks for the high surrogate of U+1F600 and counts the edit once,
                        // however many emoji it inserts.
                        statistics.fourByteInsertions += replacement.contains(QChar(0xD83D)) ? 1 : 0;
                        // Counts an edit only when the document ends up with more pairs than
                        // before, so swapping one pair for another does not count.
                        statistics.crlfInsertions +=
                            content != document.content() && document.content().count("\r\n") > content.count("\r\n");
                    } else {
                        ++statistics.unchanged;
                    }
                } catch (const BufferError& error) {
                    EXPECT_EQ(expected, NaiveDocument::Outcome::collision) << error.what();
                    EXPECT_EQ(error, BufferError::lineEndingBoundaryCollision());
                    ++statistics.collisions;
                }
            }
        }
        // The full sweep grows with the size of the document, so it runs only on step 0 and every
        // 97th step after it.
        expectSessionMatchesModel(session, document, model, engine, step % 97 == 0);
        // Once the two sides differ, each later step would fail as well and bury the first
        // message.
        if (::testing::Test::HasFatalFailure() || ::testing::Test::HasFailure())
            break;
    }
    return statistics;
}

TEST(MarkdownDocumentBufferHistory, RandomEditsUndoAndRedoKeepBytesTextOffsetsAndHistoryInStep)
{
    // Two runs without a byte-order mark and two with one, 10,000 steps in all. The totals below
    // are sums over the four.
    const std::vector<RunConfiguration> runs = {
        {101, false, 2500},
        {202, true, 2500},
        {303, false, 2500},
        {404, true, 2500},
    };
    RunStatistics total;
    for (const RunConfiguration& run : runs) {
        const RunStatistics statistics = runRandomSession(run);
        // The minimum counts below mean nothing after a run that was cut short.
        if (::testing::Test::HasFailure())
            return;
        total.edits += statistics.edits;
        total.unchanged += statistics.unchanged;
        total.collisions += statistics.collisions;
        total.splitScalars += statistics.splitScalars;
        total.undos += statistics.undos;
        total.redos += statistics.redos;
        total.emptyUndos += statistics.emptyUndos;
        total.emptyRedos += statistics.emptyRedos;
        total.joinedEdits += statistics.joinedEdits;
        total.fourByteInsertions += statistics.fourByteInsertions;
        total.crlfInsertions += statistics.crlfInsertions;
    }
    // The runs must actually have gone through the paths they are meant to exercise.
    EXPECT_GT(total.edits, 3000);
    EXPECT_GT(total.unchanged, 10);
    EXPECT_GT(total.collisions, 10);
    EXPECT_GT(total.splitScalars, 10);
    EXPECT_GT(total.undos, 300);
    EXPECT_GT(total.redos, 100);
    EXPECT_GT(total.emptyRedos, 10);
    EXPECT_GT(total.joinedEdits, 300);
    EXPECT_GT(total.fourByteInsertions, 100);
    EXPECT_GT(total.crlfInsertions, 100);
}

} // namespace
} // namespace lumaroo
