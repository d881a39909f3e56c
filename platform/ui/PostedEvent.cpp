#include "platform/ui/PostedEvent.h"

#if defined(__SANITIZE_THREAD__)
#define HALVOY_THREAD_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HALVOY_THREAD_CHECKED 1
#endif
#endif

#ifdef HALVOY_THREAD_CHECKED
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

namespace halvoy {

// The checker's "ignore writes" covers this thread's reads too (and the allocation's own mark),
// but not its locks and atomics.
#ifdef HALVOY_THREAD_CHECKED
TMakingPostedEvent::TMakingPostedEvent() noexcept { AnnotateIgnoreWritesBegin(__FILE__, __LINE__); }
TMakingPostedEvent::~TMakingPostedEvent() { AnnotateIgnoreWritesEnd(__FILE__, __LINE__); }
#else
TMakingPostedEvent::TMakingPostedEvent() noexcept = default;
TMakingPostedEvent::~TMakingPostedEvent() = default;
#endif

}  // namespace halvoy
