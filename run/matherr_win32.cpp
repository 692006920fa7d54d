// The module's own math-error hook. The C runtime's start-up code installs a _matherr, and
// MinGW's default one writes a report to standard error, which the GUI module does not have,
// linking fprintf and the stream table for it; this one returns 0, which leaves the result
// and errno to the runtime's default handling (what the default one does after its report).
struct _exception;

extern "C" int __cdecl _matherr(struct _exception*) {
  return 0;
}
