import { AppShell } from './frame/AppShell';
import { AppProvider } from './state';

export function App() {
  return (
    <AppProvider>
      <AppShell />
    </AppProvider>
  );
}
