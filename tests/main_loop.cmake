# The display loop: the stream reader on plain pipes, the viewer on real
# FIFOs, and the keys under Xvfb.
trellion_add_test(frame_stream_test frame_stream_test.cc)
trellion_add_test(main_loop_test main_loop_test.cc)
