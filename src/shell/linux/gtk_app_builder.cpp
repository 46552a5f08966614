#include "shell/app_builder.hpp"
#include "shell/linux/shell_app.hpp"

#include <gtk/gtk.h>

namespace quorvan::shell {
namespace {

class GtkAppBuilder final : public AppBuilder {
  public:
    void add_service(std::unique_ptr<Service> service) override {
        services_.push_back(std::move(service));
    }

    void set_setup_hook(SetupHook hook) override { hook_ = std::move(hook); }

    std::expected<void, std::string> run(AppConfig config) override {
        auto opened = gtk_backend::ShellApp::open(std::move(config), std::move(services_));
        if (!opened)
            return std::unexpected(opened.error());
        app_ = *opened;

        // The windows and the setup hook wait for the loop to be running.
        g_idle_add(
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<GtkAppBuilder*>(data);
                self->app_->create_main_window();
                g_signal_connect(self->app_->window(), "destroy", G_CALLBACK(gtk_main_quit),
                                 nullptr);
                if (self->hook_)
                    self->hook_(self->app_);
                return G_SOURCE_REMOVE;
            },
            this);
        gtk_main();
        return {};
    }

  private:
    std::vector<std::unique_ptr<Service>> services_;
    SetupHook hook_;
    std::shared_ptr<gtk_backend::ShellApp> app_;
};

} // namespace

std::unique_ptr<AppBuilder> make_app_builder() {
    return std::make_unique<GtkAppBuilder>();
}

} // namespace quorvan::shell
