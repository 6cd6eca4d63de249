# The Windows build's tests: the engine's units that need neither a window, the local portal,
# the loopback server, a pty nor POSIX signals. scripts/windows --check runs them under wine,
# and corvane-collect.exe against the Linux build's portal.
corvane_add_test(core/test_search_urls.cpp LINK corvane_core)
corvane_add_test(core/test_text_ops.cpp LINK corvane_core)
corvane_add_test(core/test_result_list.cpp LINK corvane_core)
corvane_add_test(core/test_company_pages.cpp LINK corvane_core)
corvane_add_test(core/test_collection_run.cpp LINK corvane_core testsupport)
corvane_add_test(core/test_pattern_limits.cpp LINK corvane_core testsupport)
# zlib reads the .xlsx back, as there is no unzip command.
find_package(ZLIB REQUIRED)
corvane_add_test(core/test_export.cpp LINK corvane_core ZLIB::ZLIB)
corvane_add_test(core/test_char_refs.cpp LINK corvane_core)
corvane_add_test(core/test_journal.cpp LINK corvane_core SQLite::SQLite3)
corvane_add_test(core/test_run_journal.cpp LINK corvane_core testsupport)
