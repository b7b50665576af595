/* tests/platform/host/deferred_probe.c: a shared library the deferred-library
   test opens through generated stubs: one function whose arguments fill
   every integer and vector argument register and spill to the stack, through
   a variadic list, and a plain one. */
#include <stdarg.h>

/* Opening the library runs this: it leaves other bits in every vector
   argument register, as any library's start-up code may, so that a stub
   that does not keep the caller's arguments across the binding shows. */
__attribute__((constructor)) static void probeClobbersVectorRegisters(void) {
  __asm__ volatile(
      "pcmpeqd %%xmm0, %%xmm0\n\tpcmpeqd %%xmm1, %%xmm1\n\tpcmpeqd %%xmm2, %%xmm2\n\tpcmpeqd %%xmm3, %%xmm3\n\t"
      "pcmpeqd %%xmm4, %%xmm4\n\tpcmpeqd %%xmm5, %%xmm5\n\tpcmpeqd %%xmm6, %%xmm6\n\tpcmpeqd %%xmm7, %%xmm7"
      ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
}

/* Six integers weighted 1..6, then count doubles weighted 7, 8, ... */
double probeWeighted(long a, long b, long c, long d, long e, long f, int count, ...) {
  double sum = a + 2.0 * b + 3.0 * c + 4.0 * d + 5.0 * e + 6.0 * f;
  va_list list;
  va_start(list, count);
  for (int n = 0; n < count; ++n) sum += va_arg(list, double) * (n + 7);
  va_end(list);
  return sum;
}

long probeSum(long a, long b) { return a + b; }
