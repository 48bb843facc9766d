# The display loop: the stream reader on plain pipes, the viewer on real
# FIFOs, and the keys under Xvfb.
trellion_add_test(frame_stream_test frame_stream_test.cc)
trellion_add_test(main_loop_test main_loop_test.cc)

# Keys under Xvfb: the close request is sent with Xlib. Not run under the
# sanitizers: the X libraries SDL loads keep memory at exit that no
# suppression can name (their stacks end in unloaded modules).
trellion_add_test(main_loop_keys_test main_loop_keys_test.cc OWN_DISPLAY NO_SANITIZER)
target_link_libraries(main_loop_keys_test PRIVATE test_close_request)
