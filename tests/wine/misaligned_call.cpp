#include "misaligned_call.h"

// cdecl: (function, args, count, offset). The stack pointer X before the
// arguments are pushed is chosen so that X - 4 * count = offset (mod 16),
// then the arguments are pushed last to first; the frame pointer restores
// the stack whether or not the callee removed them.
asm(R"(
  .text
  .globl _CallWithStackOffsetImpl
_CallWithStackOffsetImpl:
  pushl %ebp
  movl %esp, %ebp
  pushl %esi
  pushl %edi
  movl 8(%ebp), %eax
  movl 12(%ebp), %esi
  movl 16(%ebp), %ecx
  movl 20(%ebp), %edx
  leal -64(%esp), %edi
  andl $-16, %edi
  leal (%edx,%ecx,4), %edx
  andl $15, %edx
  addl %edx, %edi
  movl %edi, %esp
1:
  testl %ecx, %ecx
  jz 2f
  pushl -4(%esi,%ecx,4)
  decl %ecx
  jmp 1b
2:
  call *%eax
  leal -8(%ebp), %esp
  popl %edi
  popl %esi
  popl %ebp
  ret

  .globl _StackAtEntry@4
_StackAtEntry@4:
  movl %esp, %eax
  ret $4
)");

extern "C" std::uint32_t CallWithStackOffsetImpl(const void* function, const std::uint32_t* args,
                                                 std::uint32_t count, std::uint32_t offset);

namespace wine_tests {

std::uint32_t CallWithStackOffset(const void* function, const std::uint32_t* args,
                                  std::uint32_t count, std::uint32_t offset) {
  return CallWithStackOffsetImpl(function, args, count, offset);
}

}  // namespace wine_tests
