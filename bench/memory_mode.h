// Which memory a writer's output lands in: pages the kernel maps anew, or pages an earlier run touched.
#pragma once

namespace bench {

enum class Memory {
  // Every run starts with each free page given back to the kernel, and blocks of 128 KiB or more are
  // mapped anew and unmapped when freed, so each run pays the first touch of its pages, as the first
  // stream of a process does.
  fresh,
  // Nothing is given back to the kernel: a run reuses the pages the previous run freed.
  warm,
};

// Sets the process allocator's policy; cases call it before their loop.
void useMemory(Memory memory);
// Gives every free page of the process heap back to the kernel (the start of a fresh run).
void releaseFreePages();

}  // namespace bench
