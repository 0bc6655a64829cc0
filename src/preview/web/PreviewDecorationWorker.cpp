#include "preview/web/PreviewDecorationWorker.h"

namespace lumaroo {

PreviewDecorationWorker::PreviewDecorationWorker(QObject* parent)
    : QObject(parent), m_queue(QStringLiteral("LumarooMarkdown.previewDecoration"))
{
}

// The queue finishes the decorations already started; their answers find no receiver and are dropped.
PreviewDecorationWorker::~PreviewDecorationWorker() = default;

void PreviewDecorationWorker::run(std::function<std::optional<DecoratedPreviewPage>()> work,
                                  std::function<void(std::optional<DecoratedPreviewPage>)> done)
{
    m_queue.async<std::optional<DecoratedPreviewPage>>(std::move(work), this, std::move(done));
}

} // namespace lumaroo
