# Runs the fuzzer for a bounded time from the seeds; new inputs go to a corpus in the build tree.
file(MAKE_DIRECTORY ${CORPUS})
execute_process(COMMAND ${FUZZER} -max_total_time=15 -timeout=10 -rss_limit_mb=2048 -max_len=65536
                        -use_value_profile=1 -print_final_stats=1 ${CORPUS} ${SEEDS}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the project reader fuzzer failed (${result})")
endif()
