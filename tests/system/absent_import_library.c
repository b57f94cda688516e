// Calls a function that no library defines: a loader that binds every symbol when it opens a
// library refuses this one.
void kv_test_absent_function(void);

void kv_test_call_absent_function(void) {
  kv_test_absent_function();
}
