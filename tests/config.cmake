# Configuration tests: value parsers, file reader, dump.
trellion_add_test(config_parsers_test config_parsers_test.cc)
trellion_add_test(config_reader_test config_reader_test.cc)
trellion_add_test(config_dump_test config_dump_test.cc)
trellion_add_test(config_alloc_test config_alloc_test.cc)
