# Writes the seeds of one fuzz target afresh, for its replay test: the folder FOLDER is
# emptied and filled by the target's generator SCRIPT, run with PYTHON.
#
#   cmake -DPYTHON=python3 -DSCRIPT=fuzz/seeds/NAME.py -DFOLDER=DIR -P fuzz/write_seeds.cmake
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
execute_process(COMMAND ${PYTHON} ${SCRIPT} ${FOLDER} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} failed: ${status}")
endif()
