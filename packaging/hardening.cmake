# The hardening Debian builds its own packages with (what dpkg-buildflags gives
# for hardening=+all on Debian 12), for every target of the project: the .deb is
# made from this very build tree, so the flags cannot wait for packaging time.
# Included from the top-level CMakeLists.txt before any target is defined.

add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
add_link_options(LINKER:-z,relro LINKER:-z,now)

# _FORTIFY_SOURCE needs the optimiser (glibc warns without it), and under the
# sanitizers it would route memcpy & co. past AddressSanitizer's interceptors.
# RELAYPANEL_FORTIFIED tells the package test what to expect of this tree.
set(RELAYPANEL_FORTIFIED OFF)
if(NOT RELAYPANEL_SANITIZE AND NOT RELAYPANEL_FUZZ)
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
    set(RELAYPANEL_FORTIFIED ON)
  endif()
endif()
