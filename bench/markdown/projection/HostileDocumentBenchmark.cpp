// A document of hostile lines at 1 M and 10 M UTF-16 units: the full build, both directions of `convertLocation`,
// `sourceRange` and the two link reviews at a tenth, half and nine tenths of the way in. Ten times the text should
// cost ten times the build and about the same per lookup; a review that fails counts, as the editor meets it too.
#include "ProjectionBenchmarkDocuments.h"

#include "markdown/projection/MarkdownVisualProjection.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace lumaroo;
using namespace lumaroo::ProjectionBenchmarkDocuments;

namespace {

using Projection = MarkdownVisualProjection;
using Range = ProjectionRange;

void BM_HostileDocumentBuild(benchmark::State& state)
{
    // The text comes from a cache before the loop starts, so generating it is not part of the
    // build time. Destroying each temporary projection is.
    const QString& text = hostileDocumentCached(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(Projection(text));
    state.SetItemsProcessed(state.iterations() * text.size());
    // The run count is read from the cached projection after the loop, so it adds nothing to the
    // measured time.
    state.counters["runs"] = double(hostileProjectionCached(state.range(0)).runs.size());
}

// These values travel as the second benchmark argument, index the names in lookupName and bound
// the loop in lookupArguments. A new entry needs a name at the same position, and one added at the
// end also needs a new loop bound.
enum Lookup : int64_t { sourceToDisplay, displayToSource, sourceRangeOfDisplay, plainLinkReview, inlineLinkReview };

const char* lookupName(int64_t lookup)
{
    static const char* names[] = {"source->display", "display->source", "sourceRange", "reviewPlainLink",
                                  "reviewInlineLink"};
    return names[lookup];
}

// The first run at or after `displayOffset` that `accepts`, or none.
template <typename Accepts>
std::optional<Range> runDisplayRangeFrom(const Projection& p, qsizetype displayOffset, Accepts accepts)
{
    // A linear scan from the first run, which may be long in a large document;
    // BM_HostileDocumentLookup calls it before its timed loop.
    for (qsizetype k = 0; k < p.runs.size(); ++k) {
        const auto& run = p.runs[k];
        if (run.displayRange.location >= displayOffset && run.displayRange.length > 0 && accepts(run))
            return run.displayRange;
    }
    return std::nullopt;
}

// Picks a range that suits the review: text outside a link for reviewPlainLink, text inside one
// for reviewInlineLink.
Range reviewedRange(const Projection& p, int64_t lookup, qsizetype displayOffset)
{
    using Run = Projection::Run;
    const auto plain = [](const Run& run) {
        return run.isEditable && run.style == Projection::RunStyle::body && !run.linkSourceRange;
    };
    const auto linked = [](const Run& run) { return run.linkSourceRange.has_value() && !run.image; };
    const std::optional<Range> found = lookup == plainLinkReview ? runDisplayRangeFrom(p, displayOffset, plain)
                                                                 : runDisplayRangeFrom(p, displayOffset, linked);
    // With no suitable run left before the end, a single unit at the offset is used, and a review
    // that rejects it shows up in the failure count.
    if (!found)
        return {displayOffset, 1};
    // At most six units from the start of the run keep the range inside it: a run of 4 units gives
    // 4, one of 40 gives 6.
    return {found->location, std::min<qsizetype>(found->length, 6)};
}

void BM_HostileDocumentLookup(benchmark::State& state)
{
    const Projection& p = hostileProjectionCached(state.range(0));
    const int64_t lookup = state.range(1);
    // Multiplying before dividing keeps the remainder: 50% of 1,000,050 is 500,025, while dividing
    // first would give 500,000. The display offset is taken from its own total, so the two need
    // not name the same place.
    const qsizetype sourceOffset = p.sourceUTF16Count * state.range(2) / 100;
    const qsizetype displayOffset = p.displayUTF16Count * state.range(2) / 100;
    // Ranges outside the reviews take 16 units, cut short where fewer remain before the end of the
    // display text.
    const Range range = lookup == plainLinkReview || lookup == inlineLinkReview
                            ? reviewedRange(p, lookup, displayOffset)
                            : Range{displayOffset, std::min<qsizetype>(16, p.displayUTF16Count - displayOffset)};
    qint64 failures = 0;
    for (auto _ : state) {
        // The try block sits inside the loop so that a rejected lookup is counted and the timing
        // goes on; the cost of the throw is part of the figure. Other exception types are not
        // caught here.
        try {
            switch (lookup) {
            case sourceToDisplay:
                benchmark::DoNotOptimize(p.convertLocation(sourceOffset, false));
                break;
            case displayToSource:
                benchmark::DoNotOptimize(
                    p.convertLocation(displayOffset, false, Projection::LocationDirection::displayToSource));
                break;
            case sourceRangeOfDisplay:
                benchmark::DoNotOptimize(p.sourceRange(range));
                break;
            case plainLinkReview:
                benchmark::DoNotOptimize(p.reviewPlainLink(range));
                break;
            default:
                benchmark::DoNotOptimize(p.reviewInlineLink(range));
                break;
            }
        } catch (const Projection::ProjectionError&) {
            ++failures;
        } catch (const Projection::LinkTargetEditError&) {
            ++failures;
        }
    }
    // The share of failed calls, from 0 to 1; a high value means the time mostly describes the
    // error path.
    state.counters["failed"] = double(failures) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    // The arguments 10,000,000, 2 and 50 read "10M / sourceRange / 50%".
    state.SetLabel(std::to_string(state.range(0) / 1'000'000) + "M / " + lookupName(lookup) + " / " +
                   std::to_string(state.range(2)) + "%");
}

// Registers 30 cases: two sizes, five lookups and three positions, in the order in which
// BM_HostileDocumentLookup reads its arguments.
void lookupArguments(benchmark::internal::Benchmark* b)
{
    for (const int64_t size : {1'000'000, 10'000'000}) {
        for (int64_t lookup = sourceToDisplay; lookup <= inlineLinkReview; ++lookup) {
            for (const int64_t percent : {10, 50, 90})
                b->Args({size, lookup, percent});
        }
    }
}

} // namespace

BENCHMARK(BM_HostileDocumentBuild)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileDocumentLookup)->Apply(lookupArguments)->Unit(benchmark::kMicrosecond);
