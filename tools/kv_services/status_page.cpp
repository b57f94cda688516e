/*
 * Builds a small HTML page titled with the status code and its reason phrase, sets the status on
 * the response, and hands the page to setBody() like any other body.
 */
#include "status_page.h"

#include <string>

#include "body_writer.h"

namespace kv_services {
namespace {

// Only the statuses this code names get a phrase; any other code gets "Status", so 418 becomes
// "418 Status".
const char* reasonOf(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

void sendStatusPage(const httplib::Request& req, httplib::Response& res, int status) {
  const std::string title = std::to_string(status) + " " + reasonOf(status);
  std::string page = "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head><body><h1>" +
                     title + "</h1><p>kv-services</p></body></html>\n";
  res.status = status;
  // A handler that already set Allow keeps its own value.
  if (status == 405 && !res.has_header("Allow"))
    res.set_header("Allow", "GET");
  setBody(req, res, "text/html; charset=utf-8", makeStringSource(std::move(page)), Delivery{});
}

}  // namespace kv_services
