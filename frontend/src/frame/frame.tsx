import { Outlet } from "react-router";
import { CloseWarningDialog } from "../close_warning/close_warning_dialog";
import { NotificationArea } from "../notifications/notification_area";
import { DownloadPanel } from "../transfers/download_panel";
import { UploadPanel } from "../transfers/upload_panel";

// Every screen's frame: the two transfer panels on top, the screen below filling the rest.
export function Frame() {
  return (
    <div className="flex h-full flex-col bg-window">
      <UploadPanel />
      <DownloadPanel />
      <main className="min-h-0 flex-1 overflow-auto">
        <Outlet />
      </main>
      <NotificationArea />
      <CloseWarningDialog />
    </div>
  );
}
