// The request headers every HTTP transfer of the program sends when its caller names none, on
// either stack.
#ifndef TRANSFER_REQUEST_DEFAULTS_H_
#define TRANSFER_REQUEST_DEFAULTS_H_

namespace transfer {

inline constexpr char kDefaultUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/69.0.2228.0 Safari/537.36";
inline constexpr char kDefaultContentType[] = "application/x-www-form-urlencoded";

}  // namespace transfer

#endif  // TRANSFER_REQUEST_DEFAULTS_H_
