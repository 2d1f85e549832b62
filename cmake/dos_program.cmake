# dos_program(TARGET NAME [MOST]): makes the executable TARGET a DOS .COM named NAME.COM, linked
# by the project's own script, whose section .text.start comes first, and checks that it stays
# under MOST bytes, 16 KB where none is given.
function(dos_program target name)
  set(most 16384)
  if(ARGC GREATER 2)
    set(most ${ARGV2})
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} SUFFIX .COM
                                             LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/dos/com.ld)
  target_link_options(${target} PRIVATE -T ${PROJECT_SOURCE_DIR}/src/platform/dos/com.ld)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:${target}> -DMOST=${most}
                             -P ${PROJECT_SOURCE_DIR}/cmake/size_check.cmake)
endfunction()
