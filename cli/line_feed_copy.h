// The copy that files received lines into the terminal front end's line
// store: every line break becomes one LF, and where each LF lands is noted.
#pragma once

#include <cstddef>
#include <vector>

#include "text/wide_vectors.h"

namespace kestrova {

// Bytes past the end of what it writes that CopyWithLineFeeds may write.
inline constexpr std::size_t kLineFeedCopySlack = 64;

// Copies the text [in, stop) to out with each of its line breaks (CR LF, a
// lone CR, a lone LF) as one LF, and appends the offset from base of every
// LF it writes to feeds. The text goes on to end (stop <= end): a CR just
// before stop pairs with an LF at stop. Returns where the next copy of the
// same text begins (stop, or just past the LF of such a pair); out is
// advanced past what was written, and the kLineFeedCopySlack bytes after it
// may be written too. wide chooses the 512-bit copy; it may be true only
// where WideLoopsAvailable() is. Any thread.
const char* CopyWithLineFeeds(const char* in, const char* stop, const char* end, char*& out, const char* base,
                              std::vector<std::size_t>& feeds, bool wide = WideLoopsAvailable());

}  // namespace kestrova
