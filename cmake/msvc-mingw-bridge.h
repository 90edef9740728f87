/* Force-included by cmake/msvc-clang-cl.cmake ahead of every source.  The
   MinGW-w64 headers were written for GCC: without __GNUC__ they assume
   Microsoft's compiler and spell some declarations in ways clang in MSVC
   mode rejects.  Clang understands GCC's spellings, so these put them back
   once _mingw.h has made its choices. */
#include <_mingw.h>

/* _mingw.h defines __attribute__ away for a compiler that is not GCC, which
   also erases the attributes libstdc++ relies on. */
#undef __attribute__

/* Its attribute macros become __declspec forms, which clang rejects where
   MinGW puts them (after the declarator). */
#undef __MINGW_ATTRIB_NORETURN
#define __MINGW_ATTRIB_NORETURN __attribute__((__noreturn__))
#undef __MINGW_ATTRIB_CONST
#define __MINGW_ATTRIB_CONST __attribute__((__const__))
#undef __MINGW_ATTRIB_MALLOC
#define __MINGW_ATTRIB_MALLOC __attribute__((__malloc__))
#undef __MINGW_ATTRIB_PURE
#define __MINGW_ATTRIB_PURE __attribute__((__pure__))
#undef __MINGW_ATTRIB_DEPRECATED
#define __MINGW_ATTRIB_DEPRECATED __attribute__((__deprecated__))
#undef __MINGW_ATTRIB_DEPRECATED_MSG
#define __MINGW_ATTRIB_DEPRECATED_MSG(x) __attribute__((__deprecated__(x)))
#undef __MINGW_NOTHROW
#define __MINGW_NOTHROW __attribute__((__nothrow__))

/* sal.h defines the annotations __in and __out for C++ without GCC;
   libstdc++ uses those names for its own parameters. */
#include <sal.h>
#undef __in
#undef __out

/* A GCC predefine that libstdc++'s atomics expect and clang in MSVC mode
   does not make. */
#ifndef __GCC_ATOMIC_TEST_AND_SET_TRUEVAL
#define __GCC_ATOMIC_TEST_AND_SET_TRUEVAL 1
#endif

/* setjmp.h maps _setjmp onto MinGW's two-argument builtin, which clashes
   with the one-argument declaration in clang's intrin.h: that mapping is
   kept under another name. */
#define _setjmp plim_bridge_mingw_setjmp
#include <setjmp.h>
#undef _setjmp
