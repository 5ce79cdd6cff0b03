// The page shown in the page area for each page id.
import type { ComponentType } from 'react';
import type { PageId } from '../state';
import { AsrPage } from './asr/AsrPage';
import { BenchmarkPage } from './benchmark/BenchmarkPage';
import { ExtractPage } from './extract/ExtractPage';
import { LogsPage } from './logs/LogsPage';
import { ModelsPage } from './models/ModelsPage';
import { SettingsPage } from './settings/SettingsPage';
import { TranslatePage } from './translate/TranslatePage';
import { WorkshopPage } from './workshop/WorkshopPage';

export const PAGES: Record<PageId, ComponentType> = {
  extract: ExtractPage,
  asr: AsrPage,
  translate: TranslatePage,
  workshop: WorkshopPage,
  benchmark: BenchmarkPage,
  models: ModelsPage,
  logs: LogsPage,
  settings: SettingsPage,
};
