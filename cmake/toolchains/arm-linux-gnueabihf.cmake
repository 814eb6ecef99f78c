# Cross build for Debian's armhf (32-bit ARMv7 with hardware floating
# point: a Raspberry Pi 2 or newer with a 32-bit Debian), its tests run
# under qemu as on a Pi 2's Cortex-A7. Its only package is the .deb: a
# static program built from Debian's armhf libraries would not run on a
# Pi 1 or Zero (ARMv6), so the 32-bit .tar.gz comes from
# arm-linux-gnueabi.cmake. See debian-cross.cmake.
set(calculadora_cross_triplet arm-linux-gnueabihf)
set(calculadora_cross_processor armv7l)
set(calculadora_cross_qemu arm -cpu cortex-a7)
set(calculadora_debian_architecture armhf)
set(calculadora_cross_packages DEB)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
