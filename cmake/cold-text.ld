/* Lays out the code that runs only when something goes wrong after the rest
 * of the program's code, at the end of its text.
 *
 * The kernel maps a program's pages in blocks of 64 KiB around each page that
 * is first touched, so code that a run never calls still becomes resident
 * when it lies between code that runs. Here it is kept together: the code the
 * compiler judged unlikely to run (cold functions and the cold parts of
 * functions), and the C++ run time's exception machinery (the unwinder, the
 * personality routine, throwing and catching, the terminate handler and its
 * demangler), which a run that throws nothing never enters. A name here that
 * no longer matches an object only costs memory, never correctness.
 *
 * Given to GNU ld with -T; INSERT adds this section to the default script
 * instead of replacing it, and its patterns are matched before the default
 * script's. It follows .fini, which every run enters at its exit. */
SECTIONS
{
  .text.cold :
  {
    *(.text.unlikely .text.*_unlikely .text.unlikely.*)
    *libstdc++.a:cp-demangle.o(.text .text.*)
    *libstdc++.a:vterminate.o(.text .text.*)
    *libstdc++.a:eh_personality.o(.text .text.*)
    *libstdc++.a:eh_throw.o(.text .text.*)
    *libstdc++.a:eh_catch.o(.text .text.*)
    *libstdc++.a:functexcept.o(.text .text.*)
    *libstdc++.a:snprintf_lite.o(.text .text.*)
    *libgcc_eh.a:unwind*.o(.text .text.*)
  }
}
INSERT AFTER .fini;
