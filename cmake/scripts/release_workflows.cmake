# The workflow presets that make what a release publishes, in the order
# they run: apt after those whose .debs it takes. The release
# (release.cmake) runs them all; the rebuild test runs each twice.
set(calculadora_release_workflows
    package
    arm64
    armhf
    armel
    windows
    web
    source
    apt
)
