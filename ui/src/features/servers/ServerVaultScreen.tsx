// The server vault: servers under their groups, the server form, group
// dialogs, encrypted export and import, and the windows a server opens in.
// Passwords never reach this screen: the vault answers them as null.
import { Download, FolderPlus, Plus, Server, Upload } from "lucide-react";
import type { ReactNode } from "react";
import { Toaster } from "react-hot-toast";
import { useTranslation } from "react-i18next";
import Button from "../../components/Button";
import Card from "../../components/Card";
import { BadgeHeading } from "../../components/ScreenHeading";
import { GroupDialog, MasterPasswordDialog } from "./Dialogs";
import ServerForm from "./ServerForm";
import ServerList from "./ServerList";
import { TOASTER, useServerVault } from "./useServerVault";
import { useGroupDialog, useMasterDialog, useServerFormDialog } from "./useVaultDialogs";

export default function ServerVaultScreen() {
  const { t } = useTranslation();
  const vault = useServerVault();
  const server = useServerFormDialog(vault.reload);
  const group = useGroupDialog(vault.reload);
  const master = useMasterDialog(vault.reload);

  const headerButton = (title: string, action: string, icon: ReactNode, onClick: () => void) => (
    <Button tone="plain" title={title} aria-label={title} data-action={action} onClick={onClick} className="px-3">
      {icon}
    </Button>
  );

  return (
    <div className="space-y-6" data-testid="server-vault">
      <Card className="flex flex-wrap items-start justify-between gap-4">
        <BadgeHeading
          icon={<Server size={24} />}
          badgeClass="bg-indigo-100 text-indigo-600 dark:bg-indigo-900/40 dark:text-indigo-300"
          title={t("servers.title")}
        >
          {t("servers.description")}
        </BadgeHeading>
        <div className="flex items-center gap-2">
          {headerButton(t("servers.btn_import"), "import", <Download size={18} />, () => void master.startImport())}
          {headerButton(t("servers.btn_export_all"), "export-all", <Upload size={18} />, () => master.startExport(null))}
          {headerButton(t("servers.btn_create_group"), "create-group", <FolderPlus size={18} />, group.openNew)}
          <Button data-action="add-server" icon={<Plus size={18} />} onClick={server.openNew}>
            {t("servers.add_server")}
          </Button>
        </div>
      </Card>

      <ServerList
        servers={vault.servers}
        groups={vault.groups}
        onOpen={vault.openServer}
        onExport={master.startExport}
        onEdit={server.openEdit}
        onDelete={(s) => void vault.removeServer(s)}
        onRenameGroup={group.openRename}
        onDeleteGroup={(name) => void vault.removeGroup(name)}
      />

      {server.form && (
        <ServerForm
          editing={server.form.editing !== null}
          fields={server.form.fields}
          groups={vault.groups}
          saving={server.saving}
          testing={server.testing}
          onChange={server.setFields}
          onSave={() => void server.save()}
          onTest={() => void server.test()}
          onClose={server.close}
        />
      )}
      {group.dialog && (
        <GroupDialog
          from={group.dialog.from}
          text={group.dialog.text}
          onText={group.setText}
          onConfirm={() => void group.confirm()}
          onCancel={group.close}
        />
      )}
      {master.master && (
        <MasterPasswordDialog
          mode={master.master.mode}
          password={master.master.password}
          onPassword={master.setPassword}
          onConfirm={() => void master.confirm()}
          onClose={master.close}
        />
      )}
      <Toaster toasterId={TOASTER} position="top-center" />
    </div>
  );
}
