#include "workspace/files/OpenFailure.h"

#include "document/buffer/MarkdownDocumentBuffer.h"
#include "document/session/MarkdownFileStoreError.h"
#include "platform/files/FileSystemError.h"

#include <cerrno>

namespace lumaroo {

namespace {

// The errors of opening and reading that describe the file or its place, which a moment later are still
// there; anything else (EIO, EBUSY, EAGAIN, a full table of descriptors, an unknown code) may pass.
bool isLastingSystemError(int code)
{
    switch (code) {
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case EACCES:
    case EPERM:
    case EFBIG:
    case EOVERFLOW:
        return true;
    default:
        return false;
    }
}

} // namespace

OpenFailure::Kind OpenFailure::kindOfReadError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FileSystemError& file) {
        if (file.reason() != FileSystemError::Reason::systemCall || isLastingSystemError(file.code()))
            return Kind::lasting;
    } catch (const MarkdownFileStoreError& store) {
        if (store.errorCase() == MarkdownFileStoreError::Case::invalidUTF8 ||
            store.errorCase() == MarkdownFileStoreError::Case::notAFileURL ||
            store.errorCase() == MarkdownFileStoreError::Case::accessDenied)
            return Kind::lasting;
    } catch (const MarkdownDocumentBuffer::BufferError&) {
        // The bytes themselves are no document.
        return Kind::lasting;
    } catch (...) {
    }
    return Kind::passing;
}

} // namespace lumaroo
