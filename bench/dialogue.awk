# The calculator's dialogue in awk, the yardstick for bench/run: the same
# prompts, results and separators, one flush per line as the program does,
# and at the end the same pause prompt with one read. Numbers come from
# standard input, several to a line or one per line; awk computes in double
# precision, which gives the same results for the benchmark's input.

function next_number(    value) {
    while (field > NF) {
        if ((getline) <= 0) {
            return 0
        }
        field = 1
    }
    value = $field
    field++
    return value + 0
}

function say(text) {
    print text
    fflush()
}

function operands() {
    say("Ingresa el numero 1: ")
    first = next_number()
    say("Ingresa el numero 2: ")
    second = next_number()
}

function separator() {
    say("-----------------------------------------------------")
    say("")
}

BEGIN {
    field = 1
    NF = 0

    operands()
    say(sprintf("Resultado Suma: %d", first + second))
    separator()

    operands()
    say(sprintf("Resultado Resta: %d", first - second))
    separator()

    operands()
    say(sprintf("Resultado Divicion: %.6g", first / second))
    separator()

    operands()
    say(sprintf("Resultado Multiplicacion: %.6g", first * second))
    say("")

    printf "Presione una tecla para continuar . . . "
    fflush()
    getline
    say("")
}
