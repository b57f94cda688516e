// Both HTTP libraries short of one function each (as an older or trimmed build would be): every
// function the program binds but one, so the library opens and only its binding can refuse it.
// Nothing here is ever called.
#define KV_STUB(name) \
  void* name(void) {  \
    return 0;         \
  }

KV_STUB(curl_global_init)
KV_STUB(curl_easy_init)
KV_STUB(curl_easy_cleanup)
KV_STUB(curl_easy_setopt)
KV_STUB(curl_easy_getinfo)
KV_STUB(curl_easy_perform)
KV_STUB(curl_easy_strerror)
KV_STUB(curl_free)
KV_STUB(curl_slist_append)
KV_STUB(curl_slist_free_all)
KV_STUB(curl_url)
KV_STUB(curl_url_cleanup)
KV_STUB(curl_url_get)
// No curl_url_set.
KV_STUB(curl_version_info)

KV_STUB(soup_get_major_version)
KV_STUB(soup_get_minor_version)
KV_STUB(soup_get_micro_version)
KV_STUB(soup_session_get_type)
KV_STUB(soup_session_error_quark)
KV_STUB(soup_session_remove_feature_by_type)
KV_STUB(soup_session_send)
KV_STUB(soup_content_decoder_get_type)
KV_STUB(soup_message_new_from_uri)
KV_STUB(soup_message_get_uri)
// No soup_message_get_status.
KV_STUB(soup_message_get_request_headers)
KV_STUB(soup_message_get_response_headers)
KV_STUB(soup_message_get_tls_peer_certificate_errors)
KV_STUB(soup_message_headers_get_one)
KV_STUB(soup_message_headers_replace)
KV_STUB(soup_message_headers_get_encoding)
KV_STUB(soup_message_headers_get_content_length)
