# Fails when FILE is MOST bytes or more.
#   cmake -DFILE=... -DMOST=... -P size_check.cmake
file(SIZE ${FILE} size)
if(NOT size LESS MOST)
  message(FATAL_ERROR "${FILE} is ${size} bytes, not under ${MOST}")
endif()
message(STATUS "${FILE}: ${size} bytes")
