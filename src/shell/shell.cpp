#include "shell/shell.h"

#include <gtk/gtk.h>

namespace zrt::shell {

Result<void> run_application(const AppContext&, const std::function<void(LocalFileScope&)>&) {
    if (!gtk_init_check(nullptr, nullptr)) return fail("não foi possível abrir a tela (DISPLAY)");
    return fail("a janela ainda não está disponível nesta versão");
}

}  // namespace zrt::shell
