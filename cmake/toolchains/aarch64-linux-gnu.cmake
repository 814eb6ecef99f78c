# Cross build for 64-bit ARM Linux (Debian's arm64: a Raspberry Pi 3 or
# newer with a 64-bit system, ARM laptops and servers), its tests run
# under qemu as on a Pi 3's Cortex-A53. See debian-cross.cmake.
set(calculadora_cross_triplet aarch64-linux-gnu)
set(calculadora_cross_processor aarch64)
set(calculadora_cross_qemu aarch64 -cpu cortex-a53)
set(calculadora_debian_architecture arm64)
set(calculadora_cross_packages DEB TGZ)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
