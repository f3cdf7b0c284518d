#include "base/base64.h"

#include "base/owned.h"

#include <glib.h>

namespace zrt {

std::string base64_encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    GChars encoded(g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return std::string(encoded.get());
}

}  // namespace zrt
