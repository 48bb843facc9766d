# The display loop: the stream reader on plain pipes, the viewer on real
# FIFOs, and the keys under Xvfb.
trellion_add_test(frame_stream_test frame_stream_test.cc)
trellion_add_test(main_loop_test main_loop_test.cc)

# Keys under Xvfb: the close request is sent with Xlib.
find_package(X11 REQUIRED)
trellion_add_test(main_loop_keys_test main_loop_keys_test.cc)
target_link_libraries(main_loop_keys_test PRIVATE X11::X11)
