// A GET client over libsoup that reports through a sink: headers first, then the body block by
// block. CHttpDownloader builds file downloads on it.
//
// Threads: open, sendRequest and close run on one thread (the session belongs to it). A request
// in progress is ended from any other thread through the cancel token given to
// setCancelToken: its send or read then fails.
#ifndef TRANSFER_HTTP_CLIENT_H_
#define TRANSFER_HTTP_CLIENT_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "system/glib_ptr.h"
#include "transfer/soup_cancel_token.h"
#include "transfer/soup_session.h"

namespace utility {

// Receives the events of one request, on the thread that runs sendRequest.
class IHttpClientSink {
 public:
  virtual ~IHttpClientSink() = default;
  // `step` is the failed stage (see CHttpClient's step constants), `systemError` its code.
  virtual void onHttpError(int step, int systemError) = 0;
  // `contentLength` is -1 when the response has none. False stops the request.
  virtual bool onHttpRecvHeader(int64_t contentLength, int status) = 0;
  // One block of the body. False stops the request.
  virtual bool onHttpRecvData(const uint8_t* bytes, size_t length) = 0;
  // The body has ended.
  virtual void onHttpComplete() = 0;
};

class CHttpClient {
 public:
  // Steps passed to IHttpClientSink::onHttpError.
  static constexpr int kStepOpen = 0;
  static constexpr int kStepUrl = 1;
  static constexpr int kStepConnect = 2;
  static constexpr int kStepSend = 6;
  static constexpr int kStepStatus = 7;

  CHttpClient() = default;
  CHttpClient(const CHttpClient&) = delete;
  CHttpClient& operator=(const CHttpClient&) = delete;
  virtual ~CHttpClient() = default;

  void setHeader(const std::string& name, const std::string& value);
  void removeHeader(const std::string& name);

  // Makes the session and parses `url`; `sink` (not owned) must outlive the request.
  bool open(const std::string& url, IHttpClientSink* sink);
  // Sends the GET and streams the response to the sink. True when the body ended normally; false
  // (after onHttpError with kStepSend) when it came slower than the low-speed limit.
  bool sendRequest();
  // Releases the session; harmless when none is open.
  void close();

 protected:
  // The token whose cancellable the request uses (not owned; null: not cancellable).
  void setCancelToken(transfer::SoupCancelToken* token) { cancelToken_ = token; }
  // A shorter low-speed limit for tests that must see a trickling peer cut off.
  void setLowSpeedLimitForTesting(const transfer::SoupLowSpeedLimit& limit) { lowSpeed_ = limit; }

 private:
  GObjectPtr<SoupSession> internet;
  std::string host;
  int port = 0;
  std::string path;
  bool https = false;
  IHttpClientSink* sink = nullptr;
  std::map<std::string, std::string> headers;

  GUriPtr uri_;
  transfer::SoupCancelToken* cancelToken_ = nullptr;
  transfer::SoupLowSpeedLimit lowSpeed_;
};

}  // namespace utility

#endif  // TRANSFER_HTTP_CLIENT_H_
