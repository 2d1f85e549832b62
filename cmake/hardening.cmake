# The hardening flags Debian builds its packages with, each where the compiler and the target
# take it: stack protector, stack clash protection, control-flow protection (x86: CET; arm64:
# branch protection), fortified C library calls on optimised builds, format checks, read-only
# relocations bound at start-up, and a position-independent executable.
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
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

# The linker marks a program as fit for control-flow protection (IBT and shadow stacks) only
# where every object in it is marked, and Debian 12's crt1.o and crti.o are not, though all of
# vorlist's own code has its endbr64 marks and nothing in the start-up code returns other than
# normally: the mark is set for the whole program. (crti.o's _init has no endbr64; no Linux
# kernel enforces IBT in user space, and shadow stacks, which one may, it keeps to.)
if(vorlist_has_fcf_protection)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fcf-protection -Wl,-z,ibt -Wl,-z,shstk)
  check_cxx_source_compiles("int main() { return 0; }" vorlist_links_cet_marks)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(vorlist_links_cet_marks)
    add_link_options(-Wl,-z,ibt -Wl,-z,shstk)
  endif()
endif()

# Fortifying needs the optimiser; a Debug build has none.
add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro -Wl,-z,now)

check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
