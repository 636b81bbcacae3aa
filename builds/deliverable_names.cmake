# The deliverables of this tree's word size by name, apart from their
# targets, for a tree that only packages them (the Windows plug-ins).
set(ORVO_DELIVERABLES dsp_pentium4 dsp_generic_multicore dsp_athlon4 dsp_athlon dsp_generic)
# Those with a floating-point mode guard, and each one's instruction-set class
# (tests/check_instruction_set.sh).
set(ORVO_GUARDED_DELIVERABLES dsp_pentium4 dsp_generic_multicore dsp_athlon4)
set(ORVO_INSTRUCTION_CLASSES dsp_pentium4:sse2 dsp_generic_multicore:sse2 dsp_athlon4:mixed
    dsp_athlon:x87 dsp_generic:x87)
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(ORVO_DELIVERABLES dsp_aarch64)
  set(ORVO_GUARDED_DELIVERABLES dsp_aarch64)
  set(ORVO_INSTRUCTION_CLASSES dsp_aarch64:aarch64)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ORVO_DELIVERABLES dsp_x86_64)
  set(ORVO_GUARDED_DELIVERABLES dsp_x86_64)
  set(ORVO_INSTRUCTION_CLASSES dsp_x86_64:x86_64)
endif()
