# The hardening flags Debian builds its packages with, each where the compiler and the target
# take it: stack protector, stack clash protection, control-flow protection (x86: CET; arm64:
# branch protection), fortified C library calls on optimised builds, format checks, read-only
# relocations bound at start-up, and a position-independent executable.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

check_cxx_compiler_flag("-Wformat -Werror=format-security" vorlist_has_format_security)
if(vorlist_has_format_security)
  add_compile_options(-Wformat -Werror=format-security)
endif()

set(code_flags -fstack-protector-strong -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  list(APPEND code_flags -fcf-protection)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  list(APPEND code_flags -mbranch-protection=standard)
endif()
foreach(flag ${code_flags})
  string(MAKE_C_IDENTIFIER "vorlist_has${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    # At the link too: there the link-time optimiser makes the code.
    add_compile_options(${flag})
    add_link_options(${flag})
  endif()
endforeach()

# The marks that say a program is fit for control-flow protection (IBT and shadow stacks) are
# the linker's to set: it sets them only where every object in the program has them, the
# system's start-up files included. A kernel and C library that enforce shadow stacks act on
# the marks, so they are never forced (-z ibt, -z shstk); where the start-up files are unmarked,
# as Debian 12's Scrt1.o, crti.o and crtn.o are, the program is left unmarked too.

# Fortifying needs the optimiser; a Debug build has none.
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro -Wl,-z,now)

check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
