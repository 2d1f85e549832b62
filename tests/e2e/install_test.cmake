# Installs the build into a prefix of its own and runs the installed vorlist once.
#   cmake -DBUILD=... -DPREFIX=... -DEXAMPLE=... -DVERSION=... -P install_test.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
file(GLOB manual ${PREFIX}/share/man/man1/vorlist.1*)
if(NOT manual)
  message(FATAL_ERROR "no manual page under ${PREFIX}/share/man/man1")
endif()
# The page installed is the one the build made, with the project's version in its title.
execute_process(COMMAND gzip -dc ${manual} OUTPUT_VARIABLE page RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT page MATCHES "^\\.TH VORLIST 1 [0-9-]+ \"vorlist ${VERSION}\" "
   OR page MATCHES "@")
  message(FATAL_ERROR "the installed manual page is not the build's, for vorlist ${VERSION}")
endif()
file(MAKE_DIRECTORY ${PREFIX}/work)
file(COPY ${EXAMPLE} DESTINATION ${PREFIX}/work)
get_filename_component(name ${EXAMPLE} NAME)
execute_process(COMMAND ${PREFIX}/bin/vorlist ${name} WORKING_DIRECTORY ${PREFIX}/work
                RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT report MATCHES "lines read from ${name}\noutput written to file ")
  message(FATAL_ERROR "the installed vorlist failed: ${status} ${report}")
endif()
string(REGEX REPLACE "\\..*$" ".lst" listing ${name})
if(NOT EXISTS ${PREFIX}/work/${listing})
  message(FATAL_ERROR "the installed vorlist wrote no ${listing}")
endif()
