/*
 * Supplies the default jobs of a presentation, sending local reads and the decoding of downloaded
 * bytes to the image reader and downloads to the one shared loader, whose outcome is turned into
 * bytes or a retry flag for the caller's completion.
 */
#include "editor/visual/images/MacVisualImagePresentation.h"

#include "editor/visual/images/MacVisualImageReading.h"
#include "editor/visual/images/MacVisualRemoteImageLoader.h"

namespace lumaroo {

MacVisualImagePresentation::Jobs MacVisualImagePresentation::Jobs::standard()
{
    Jobs jobs;
    jobs.readLocal = [](const QString& destination, const MacVisualImageResourceContext& context,
                        const Sampling& sampling) {
        MacVisualImageReading::LocalReadEnvironment environment;
        // The local read returns its result directly and has no completion to call later, so a
        // remote image it needs must be fetched before it can finish.
        environment.loadRemoteSynchronously = [](const QUrl& url, const Sampling& remoteSampling) {
            return MacVisualRemoteImageLoader::shared().loadRemoteImageSynchronously(
                url, remoteSampling, &MacVisualImageReading::decodeRemoteImageData);
        };
        return MacVisualImageReading::readLocalImageThumbnail(destination, context, sampling, environment);
    };
    jobs.decodeRemote = &MacVisualImageReading::decodeRemoteImageData;
    jobs.loadRemote = [](const QUrl& url, std::shared_ptr<MacVisualImageLoadTicket> ticket, SerialQueue& queue,
                         std::function<void(RemoteOutcome)> completion) {
        MacVisualRemoteImageLoader::shared().loadRemoteImage(
            url, std::move(ticket), &queue,
            [completion = std::move(completion)](MacVisualRemoteImageLoader::Outcome outcome) {
                RemoteOutcome result;
                // A finished download fills only the bytes; an error leaves them empty and sets
                // the flag by the loader's own verdict.
                if (auto* bytes = std::get_if<QByteArray>(&outcome))
                    result.bytes = std::move(*bytes);
                else
                    result.worthAskingAgain = MacVisualRemoteImageLoader::isWorthAskingAgain(
                        std::get<MacVisualRemoteImageLoader::LoadError>(outcome));
                completion(std::move(result));
            });
    };
    return jobs;
}

} // namespace lumaroo
