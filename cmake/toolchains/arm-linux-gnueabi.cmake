# Cross build for Debian's armel (32-bit ARMv5TE and newer), for the
# 32-bit .tar.gz, with the arithmetic of the VFP unit (CMakeLists.txt):
# its static program runs on every Raspberry Pi, the Pi 1 and Zero
# (ARM1176, ARMv6) included, whatever 32-bit system it has. Its tests run
# under qemu as on that ARM1176, so that an instruction a Pi 1 lacks fails
# them. See debian-cross.cmake.
set(calculadora_cross_triplet arm-linux-gnueabi)
set(calculadora_cross_processor arm)
set(calculadora_cross_qemu arm -cpu arm1176)
set(calculadora_debian_architecture armel)
set(calculadora_cross_packages TGZ)
# Read by tests/program/CMakeLists.txt, which adds tests/program/arm1176.py.
set(calculadora_test_arm1176 ON)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
