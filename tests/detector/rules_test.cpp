// The rule table: its shape, one realistic positive sample per rule, near
// misses, and the letter-case behaviour of vendor prefixes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "detector/detect.hpp"
#include "detector/rules.hpp"
#include "detector/scanner.hpp"

namespace sv::detector {
namespace {

TEST(RuleTable, HasTheStatedShapeAndEveryPatternCompiles) {
  const auto& table = RuleTable();
  ASSERT_EQ(table.size(), 115u);
  ASSERT_EQ(Rules().size(), 115u);
  for (const Rule& rule : Rules()) {
    EXPECT_TRUE(rule.pattern->ok()) << rule.id << ": " << rule.pattern->error();
    EXPECT_LE(rule.secret_group, rule.pattern->NumberOfCapturingGroups()) << rule.id;
  }
  std::map<Severity, int> severities;
  std::map<int, int> groups;
  std::set<std::string_view> ids;
  for (const RuleDef& def : table) {
    ++severities[def.severity];
    ++groups[def.secret_group];
    EXPECT_TRUE(ids.insert(def.id).second) << "duplicate id " << def.id;
  }
  EXPECT_EQ(severities[Severity::Critical], 60);
  EXPECT_EQ(severities[Severity::High], 48);
  EXPECT_EQ(severities[Severity::Medium], 5);
  EXPECT_EQ(severities[Severity::Low], 2);
  EXPECT_EQ(severities[Severity::Warning], 0);
  EXPECT_EQ(groups[0], 73);
  EXPECT_EQ(groups[1], 40);
  EXPECT_EQ(groups[2], 2);
}

TEST(RuleTable, ConfidencesFollowSeverity) {
  EXPECT_EQ(ConfidenceOf(Severity::Critical), 1.0);
  EXPECT_EQ(ConfidenceOf(Severity::High), 0.9);
  EXPECT_EQ(ConfidenceOf(Severity::Medium), 0.75);
  EXPECT_EQ(ConfidenceOf(Severity::Low), 0.6);
  EXPECT_EQ(ConfidenceOf(Severity::Warning), 0.5);
  EXPECT_EQ(Rules()[0].id, "aws-access-key");
  EXPECT_EQ(Rules()[114].id, "gcp-service-account");
}

struct Sample {
  std::string rule;
  std::string text;
  std::string secret;  // the reported text
};

const std::vector<Sample>& samples() {
  static const std::vector<Sample> list = {
    {"aws-access-key",
     "aws_access_key_id = AKIAUJZDE8GXD6NCF10E",
     "AKIAUJZDE8GXD6NCF10E"},
    {"aws-secret-key",
     "aws_secret_access_key = \"eL2HPcHyGcFRl1SPnXNYvMIHa/2o76umfXfKm/r5\"",
     "eL2HPcHyGcFRl1SPnXNYvMIHa/2o76umfXfKm/r5"},
    {"github-pat",
     "token: ghp_SmEHgaKwVJ7faC9qEwjky40UVsWmflzdE1F8",
     "ghp_SmEHgaKwVJ7faC9qEwjky40UVsWmflzdE1F8"},
    {"github-fine-grained-pat",
     "GH_TOKEN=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",
     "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"},
    {"gitlab-pat",
     "export GITLAB_TOKEN=glpat-kU8Is2g8nprvDd53x83r",
     "glpat-kU8Is2g8nprvDd53x83r"},
    {"google-api-key",
     "const key = \"AIzayyzyN9zHYIa4UOrGNATMuDJawTgsu8PO-79\";",
     "AIzayyzyN9zHYIa4UOrGNATMuDJawTgsu8PO-79"},
    {"google-oauth-client",
     "client_secret: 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",
     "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"},
    {"stripe-secret",
     "Stripe.api_key = \"sk_live_hfWuBByReQMsm9Wcz7uW9XFOGOeMVN\"",
     "sk_live_hfWuBByReQMsm9Wcz7uW9XFOGOeMVN"},
    {"stripe-publishable",
     "publishableKey: \"pk_test_en5n1Ae6pWzpF1qH6YytwMe4LbyoVFz8uZ\"",
     "pk_test_en5n1Ae6pWzpF1qH6YytwMe4LbyoVFz8uZ"},
    {"slack-token",
     "SLACK_BOT_TOKEN=xoxb-7612220297299-7528820018263-03NBQNSgPwlUQia1ID6vW5dq",
     "xoxb-7612220297299"},
    {"slack-webhook",
     "url = \"https://hooks.slack.com/services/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\"",
     "https://hooks.slack.com/services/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"},
    {"sendgrid-api",
     "SENDGRID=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",
     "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"},
    {"twilio-account-sid",
     "account = \"ACri1qzj865ufrdl1erbfqfoeqh3av90ri\"",
     "ACri1qzj865ufrdl1erbfqfoeqh3av90ri"},
    {"jwt-token",
     "Authorization: JWT eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.FeOUhGXZnnal5WisCgEBCY8f5N3_ynbdrZRzsGQBJg3",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.FeOUhGXZnnal5WisCgEBCY8f5N3_ynbdrZRzsGQBJg3"},
    {"private-key-header",
     "-----BEGIN RSA PRIVATE KEY-----\nMIIEowKDFq1Y3gqSmPsSCdLKRcAQX9VjUPC94TNWLAVYFe\n-----END RSA PRIVATE KEY-----",
     "-----BEGIN RSA PRIVATE KEY-----"},
    {"generic-secret",
     "password: \"Sup3r-S3cret_Passw0rd!\"",
     "Sup3r-S3cret_Passw0rd!"},
    {"npm-token",
     "//registry.npmjs.org/:_authToken=npm_RgpMPgxAFQ0FJZlCZBTToOFl9h2wJq5ty4mY",
     "npm_RgpMPgxAFQ0FJZlCZBTToOFl9h2wJq5ty4mY"},
    {"docker-hub-pat",
     "docker login -p dckr_pat_p_TkSF2RCdKDFRuNw5GCf-hA6IL",
     "dckr_pat_p_TkSF2RCdKDFRuNw5GCf-hA6IL"},
    {"openai-api-key",
     "key = \"sk-proj-qhEvveQzE2QPuwNOvpdf2YEe6rSxCnopMEmJVQpvT3BlbkFJsTnkIAeDfRrGsNrfSthSdddxH5jMTF7eBSdE0g9c\"",
     "sk-proj-qhEvveQzE2QPuwNOvpdf2YEe6rSxCnopMEmJVQpvT3BlbkFJsTnkIAeDfRrGsNrfSthSdddxH5jMTF7eBSdE0g9c"},
    {"openai-api-key-new",
     "api = \"sk-proj-ixaaJLShuQjOud-_yDUA_5zmS1swoPqApryPZBlgvIyxJu2jGjNGkTfi3oYv2Dza\"",
     "sk-proj-ixaaJLShuQjOud-_yDUA_5zmS1swoPqApryPZBlgvIyxJu2jGjNGkTfi3oYv2Dza"},
    {"anthropic-api-key",
     "x = \"sk-ant-api03-KG05Rk-GQV81rkmghzem9yPVUJa_c5q52RYfLWrLoevhZC0x0awirH_juQbLifxz53nCQE28-AJy75fNcTTN6KFAQdEmQAA\"",
     "sk-ant-api03-KG05Rk-GQV81rkmghzem9yPVUJa_c5q52RYfLWrLoevhZC0x0awirH_juQbLifxz53nCQE28-AJy75fNcTTN6KFAQdEmQAA"},
    {"cohere-api-key",
     "COHERE_API_KEY=oQhobswHGETh8lMYQOymAAiTdR9Up14PehPjPB9a",
     "oQhobswHGETh8lMYQOymAAiTdR9Up14PehPjPB9a"},
    {"mistral-api-key",
     "MISTRAL_API_KEY: tpTDBMf4rpaFQOqb7XOfCsVtaXrZMAzS",
     "tpTDBMf4rpaFQOqb7XOfCsVtaXrZMAzS"},
    {"huggingface-token",
     "token = \"hf_v2gENfMTx0MOdOQw4SG8nfnL5Ofa6qD8mJ\"",
     "hf_v2gENfMTx0MOdOQw4SG8nfnL5Ofa6qD8mJ"},
    {"huggingface-token-env",
     "HUGGINGFACE_HUB_TOKEN=yGbDS1GHXy5oOKVqYX7Enwvq4VNAKj",
     "yGbDS1GHXy5oOKVqYX7Enwvq4VNAKj"},
    {"replicate-api-key",
     "REPLICATE=r8_FWa94Hj9wNYWx0T0zbFDteMXi6cMUXv5eBoaP",
     "r8_FWa94Hj9wNYWx0T0zbFDteMXi6cMUXv5eBoaP"},
    {"together-ai-key",
     "TOGETHER_API_KEY=zoxZCYCdEz6DQMvE5mVXRV99nCQvtsU7RTAuwm6zo88EB0OGet9d9xYyQ6b0fI7f",
     "zoxZCYCdEz6DQMvE5mVXRV99nCQvtsU7RTAuwm6zo88EB0OGet9d9xYyQ6b0fI7f"},
    {"perplexity-api-key",
     "key: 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",
     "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"},
    {"groq-api-key",
     "client = Groq(api_key=\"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\")",
     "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"},
    {"xai-api-key",
     "XAI=xai-dCGAe40O1c6XC4SOHDMm0lM7EXg3LcmQxxq8AGomtnWNCXVJCNQCmup6N0A0UarXLnTENCyfjeEaGyZq",
     "xai-dCGAe40O1c6XC4SOHDMm0lM7EXg3LcmQxxq8AGomtnWNCXVJCNQCmup6N0A0UarXLnTENCyfjeEaGyZq"},
    {"azure-openai-key",
     "AZURE_OPENAI_API_KEY=425c8d99d19bdd0b6cc60d5d32cbe540",
     "425c8d99d19bdd0b6cc60d5d32cbe540"},
    {"stability-ai-key",
     "STABILITY=\"sk-DjJpz6ZFkn7XvgKJWSKhK7EGYfwzy9zMTI18C6eUDm7oYF5t\"",
     "sk-DjJpz6ZFkn7XvgKJWSKhK7EGYfwzy9zMTI18C6eUDm7oYF5t"},
    {"azure-tenant-id",
     "AZURE_TENANT_ID=57c6f561-c5cb-3476-11a3-ce9d97dcbee5",
     "57c6f561-c5cb-3476-11a3-ce9d97dcbee5"},
    {"azure-client-id",
     "clientId: 00fe7ee5-fc32-4bdb-2e11-42a21c402364",
     "00fe7ee5-fc32-4bdb-2e11-42a21c402364"},
    {"azure-client-secret",
     "AZURE_CLIENT_SECRET=~kVcIsgUpj6Sg_9ah_eovEZXzUjpwVhOGu5Ngyvh",
     "~kVcIsgUpj6Sg_9ah_eovEZXzUjpwVhOGu5Ngyvh"},
    {"azure-subscription-key",
     "Ocp-Apim-Subscription-Key: cb4ba2e751989a01749ddb14f71010b9",
     "cb4ba2e751989a01749ddb14f71010b9"},
    {"azure-storage-account-key",
     "AZURE_STORAGE_KEY=Ntc0mRau8URBfT5MISizhBHs4/fVAFHDzXeUHNBZS0Z1WnImG9Aw37K5WcNhdEPqhGi3hlbKBVheZUpYxqew88==",
     "Ntc0mRau8URBfT5MISizhBHs4/fVAFHDzXeUHNBZS0Z1WnImG9Aw37K5WcNhdEPqhGi3hlbKBVheZUpYxqew88=="},
    {"azure-storage-connection-string",
     "conn = DefaultEndpointsProtocol=https;AccountName=prodstore;AccountKey=AD3dnbyJVSEDONUsSDDFRFIFIuZIxNfaaOEELk9MQMalor2hCsgkGvp8kD0D3Ms8GbLkV3AZkGAs+M+X/shUkb==;EndpointSuffix=core.windows.net",
     "DefaultEndpointsProtocol=https;AccountName=prodstore;AccountKey=AD3dnbyJVSEDONUsSDDFRFIFIuZIxNfaaOEELk9MQMalor2hCsgkGvp8kD0D3Ms8GbLkV3AZkGAs+M+X/shUkb=="},
    {"azure-sas-token",
     "https://acct.blob.core.windows.net/c?sv=2021-06-08&ss=bfqt&srt=sco&sp=rwdlacupx&se=2025-01-01&sig=8sOfKH8oxFfysjyGoUWGZ7Z54vFb4p%3D",
     "sv=2021-06-08&ss=bfqt&srt=sco&sp=rwdlacupx&se=2025-01-01&sig=8sOfKH8oxFfysjyGoUWGZ7Z54vFb4p%3D"},
    {"azure-function-key",
     "x-functions-key: BXNTQb5igKY4oO8dIimwswmpCWlUhJ31cqjvUKdcsxQlOIVdp4sPgM==",
     "BXNTQb5igKY4oO8dIimwswmpCWlUhJ31cqjvUKdcsxQlOIVdp4sPgM=="},
    {"azure-service-bus-connstr",
     "Endpoint=sb://contoso.servicebus.windows.net/;SharedAccessKeyName=RootManageSharedAccessKey;SharedAccessKey=imTTfpsUepYhNVNZxTSmm3jZNNjax7EBz3cl7CSgzAf=",
     "Endpoint=sb://contoso.servicebus.windows.net/;SharedAccessKeyName=RootManageSharedAccessKey;SharedAccessKey=imTTfpsUepYhNVNZxTSmm3jZNNjax7EBz3cl7CSgzAf="},
    {"azure-eventhub-connstr",
     "Endpoint=sb://events.servicebus.windows.net/;SharedAccessKeyName=send;SharedAccessKey=31ddXP63ohM1fzUg296C0XpBx+NEgbUZsM6a8Cvr06a=;EntityPath=telemetry",
     "Endpoint=sb://events.servicebus.windows.net/;SharedAccessKeyName=send;SharedAccessKey=31ddXP63ohM1fzUg296C0XpBx+NEgbUZsM6a8Cvr06a=;EntityPath=telemetry"},
    {"azure-cosmosdb-key",
     "COSMOS_KEY=XyPtHgjwzHBJ11thNcmzcy7bVQIY8cSt07lQ8tdiwg2X9Ajtfmp9+2KuTmxHKpRsBBaJlgMSdX5sTazVLmZ/bK==",
     "XyPtHgjwzHBJ11thNcmzcy7bVQIY8cSt07lQ8tdiwg2X9Ajtfmp9+2KuTmxHKpRsBBaJlgMSdX5sTazVLmZ/bK=="},
    {"azure-search-admin-key",
     "AZURE_SEARCH_KEY=v1cq4HjHQaO0IefjDed5JsfPfKim3vAK",
     "v1cq4HjHQaO0IefjDed5JsfPfKim3vAK"},
    {"azure-cognitive-key",
     "cognitive_services_key = aef9ebdd25b001a3ff416d4a3baf69da",
     "aef9ebdd25b001a3ff416d4a3baf69da"},
    {"azure-iot-hub-connstr",
     "HostName=factory.azure-devices.net;SharedAccessKeyName=iothubowner;SharedAccessKey=2gGllt/zqisa/PqYomQLFzzGzmNAFY8HwSKbF6WMXE1=",
     "HostName=factory.azure-devices.net;SharedAccessKeyName=iothubowner;SharedAccessKey=2gGllt/zqisa/PqYomQLFzzGzmNAFY8HwSKbF6WMXE1="},
    {"sharepoint-client-secret",
     "SHAREPOINT_CLIENT_SECRET=MBvRnhmX1EoC3G/FP1z5IBxT80NK8bTB2ABPLbPQ8Cjf=",
     "MBvRnhmX1EoC3G/FP1z5IBxT80NK8bTB2ABPLbPQ8Cjf="},
    {"graph-api-client-secret",
     "MS_GRAPH_SECRET=5XGuSKl.6gGEBHBKxnnV~Hov48VSOuU19x5iqljH",
     "5XGuSKl.6gGEBHBKxnnV~Hov48VSOuU19x5iqljH"},
    {"teams-webhook",
     "https://contoso.webhook.office.com/webhookb2/a049d7cc-c7e9-0a88-d519-448fb2fc6791@ce680ce2-b27c-8af6-6662-59bbc471fb3b/IncomingWebhook/e24a0b80316f688d3e481a65c2011bef/2c328a72-c5e5-b775-18b1-018f134a069e",
     "https://contoso.webhook.office.com/webhookb2/a049d7cc-c7e9-0a88-d519-448fb2fc6791@ce680ce2-b27c-8af6-6662-59bbc471fb3b/IncomingWebhook/e24a0b80316f688d3e481a65c2011bef/2c328a72-c5e5-b775-18b1-018f134a069e"},
    {"power-automate-shared-key",
     "POWERAUTOMATE_SHARED_KEY=wpGeUXQYHXeYKcPzJ6r5Adt6MzCK71OE7n3X4vIxc9G=",
     "wpGeUXQYHXeYKcPzJ6r5Adt6MzCK71OE7n3X4vIxc9G="},
    {"firebase-private-key",
     "FIREBASE_PRIVATE_KEY_ID=c02eaa7f3b4a715e4e48dd74089a58f3aef3416f",
     "c02eaa7f3b4a715e4e48dd74089a58f3aef3416f"},
    {"mapbox-public-token",
     "mapboxgl.accessToken = \"pk.eyJ1IjoiZXhhbXBsZSIsImEiOiJja1SHQwMXbQP.eMxl1UHlSC4rR4AkXu3F0b\";",
     "pk.eyJ1IjoiZXhhbXBsZSIsImEiOiJja1SHQwMXbQP.eMxl1UHlSC4rR4AkXu3F0b"},
    {"mapbox-secret-token",
     "MAPBOX=sk.eyJ1IjoiZXhhbXBsZSIsImEiOiJjaRkLI1LhxOt.WZKL_jWaRYnZBI0Hsqk_LB",
     "sk.eyJ1IjoiZXhhbXBsZSIsImEiOiJjaRkLI1LhxOt.WZKL_jWaRYnZBI0Hsqk_LB"},
    {"sentry-dsn",
     "SENTRY_DSN=https://df4875b15b0be23b7ac193fe04072755@o12345.ingest.sentry.io/6789012",
     "https://df4875b15b0be23b7ac193fe04072755@o12345.ingest.sentry.io/6789012"},
    {"contentful-pat",
     "CONTENTFUL=CFPAT-NngDCMYhC7e4NsMWFiP7_jOPPzRddS7yVCx1EyGurze",
     "CFPAT-NngDCMYhC7e4NsMWFiP7_jOPPzRddS7yVCx1EyGurze"},
    {"shopify-pat",
     "token = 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",
     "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"},
    {"shopify-shared-secret",
     "secret = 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",
     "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"},
    {"shopify-custom-app",
     "app = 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",
     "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"},
    {"shopify-private-app",
     "pw = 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",
     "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"},
    {"algolia-admin-key",
     "ALGOLIA_ADMIN_KEY=\"ca0fce9594dc72aa7a6d0018f99ddceb\"",
     "ca0fce9594dc72aa7a6d0018f99ddceb"},
    {"linear-api-key",
     "LINEAR=lin_api_CmrWc8ArEhOGaXgZpj7kJ4M9afZcxn5lVshv0FKX",
     "lin_api_CmrWc8ArEhOGaXgZpj7kJ4M9afZcxn5lVshv0FKX"},
    {"postman-api-key",
     "POSTMAN=PMAK-ab29539ad5966d513b1d0090-9c30065f846d34530325fed10a47b85183",
     "PMAK-ab29539ad5966d513b1d0090-9c30065f846d34530325fed10a47b85183"},
    {"planetscale-token",
     "PS=pscale_tkn_IsY5xCGcyF4GefcFUWoA6m1g_Ifxc0nz-CfLWVtwXAl",
     "pscale_tkn_IsY5xCGcyF4GefcFUWoA6m1g_Ifxc0nz-CfLWVtwXAl"},
    {"cloudflare-api-token",
     "CLOUDFLARE_API_TOKEN=yuOqxqzIP2sfxY7kse3EjDrTeQLZiQ47eUvtbzwa",
     "yuOqxqzIP2sfxY7kse3EjDrTeQLZiQ47eUvtbzwa"},
    {"cloudflare-api-key",
     "CF_API_KEY=9f67e48eb7c64328c0490c257a632b9629279",
     "9f67e48eb7c64328c0490c257a632b9629279"},
    {"db-postgres-url",
     "DATABASE_URL=postgres://app:I0tZSWZ26dxo4o33@db.internal:5432/app",
     "postgres://app:I0tZSWZ26dxo4o33@db.internal:5432/app"},
    {"db-mysql-url",
     "url: mysql://root:I7RLBXrzqsW5aB@mysql.local:3306/shop",
     "mysql://root:I7RLBXrzqsW5aB@mysql.local:3306/shop"},
    {"db-mongodb-url",
     "MONGO=mongodb+srv://admin:qtsdP2ZW5oGLSHR6@cluster0.mongodb.net/prod?retryWrites=true",
     "mongodb+srv://admin:qtsdP2ZW5oGLSHR6@cluster0.mongodb.net/prod?retryWrites=true"},
    {"db-redis-url",
     "REDIS_URL=redis://default:muOtrCZCmKbMwTJYvCjT@cache.internal:6379/0",
     "redis://default:muOtrCZCmKbMwTJYvCjT@cache.internal:6379/0"},
    {"db-mssql-connstr",
     "Server=sql.example.com,1433;Password=oo8Lk1OkfthQ7b;User ID=sa;Database=app",
     "oo8Lk1OkfthQ7b"},
    {"db-elasticsearch-url",
     "ES=https://elastic:qrkW7AH1wxpS5C42@search.internal:9200/logs",
     "https://elastic:qrkW7AH1wxpS5C42@search.internal:9200/logs"},
    {"db-amqp-url",
     "BROKER=amqp://guest:lmsDPrHCyUNx@rabbit.internal:5672",
     "amqp://guest:lmsDPrHCyUNx@rabbit.internal:5672"},
    {"db-generic-password",
     "DB_PASSWORD=6Wv6FasvZvn1OR",
     "DB_PASSWORD=6Wv6FasvZvn1OR"},
    {"db-jdbc-url",
     "jdbc:postgresql://user:hFW88bc7Vsgv@db.example.com:5432/app",
     "jdbc:postgresql://user:hFW88bc7Vsgv@db.example.com:5432/app"},
    {"otel-endpoint-with-auth",
     "endpoint: https://collector:s11oocgDrsNbrg27@otel.example.com:4318/v1/traces",
     "https://collector:s11oocgDrsNbrg27@otel.example.com:4318/v1/traces"},
    {"otel-exporter-headers",
     "OTEL_EXPORTER_OTLP_HEADERS=x-honeycomb-team=xIfwMC8s0zjQLiKxoPiQP9",
     "OTEL_EXPORTER_OTLP_HEADERS=x-honeycomb-team=xIfwMC8s0zjQLiKxoPiQP9"},
    {"honeycomb-api-key",
     "HONEYCOMB_API_KEY=DKWWaFMoTIIrtfqePtPAgscI7pWsTI4t",
     "DKWWaFMoTIIrtfqePtPAgscI7pWsTI4t"},
    {"datadog-api-key",
     "DD_API_KEY=47a3d54ec6390bf61189639e35aeeb95",
     "47a3d54ec6390bf61189639e35aeeb95"},
    {"newrelic-license-key",
     "NEW_RELIC_LICENSE_KEY=jECAdwfFvtVvkQGpf9bfMyiUAW6FpSon7upsQpPF",
     "jECAdwfFvtVvkQGpf9bfMyiUAW6FpSon7upsQpPF"},
    {"grafana-service-account",
     "GRAFANA=glsa_IvBBxZ1JSXL9oh257rKGyu1TvnUYLp0W_a7b4b871",
     "glsa_IvBBxZ1JSXL9oh257rKGyu1TvnUYLp0W_a7b4b871"},
    {"lightstep-token",
     "LIGHTSTEP_TOKEN=FNzGb_2_UmKSdUR4zLF49YbvAE2SkJH1rI4BWVwl",
     "FNzGb_2_UmKSdUR4zLF49YbvAE2SkJH1rI4BWVwl"},
    {"http-bearer-header",
     "Authorization: Bearer A4sZ8Kp62TzKHqm1v9RmrDYc5KSv1ue4yhOdXZOc",
     "A4sZ8Kp62TzKHqm1v9RmrDYc5KSv1ue4yhOdXZOc"},
    {"http-bearer-env",
     "BEARER_TOKEN=31QpGMhqQtfOjdOiksHvg6lkF2arEzcI",
     "31QpGMhqQtfOjdOiksHvg6lkF2arEzcI"},
    {"http-bearer-curl",
     "curl -X GET https://api.example.com -H \"Authorization: Bearer 3gjgt1w8Ho9ugGd1rZiK99MkexFIXxnD\"",
     "3gjgt1w8Ho9ugGd1rZiK99MkexFIXxnD"},
    {"vault-service-token",
     "VAULT_TOKEN=hvs.zeGvFBb6mPR2LZOtVurBgPevt_FtMtpOEfgtY5C4OC_OJhXTlwSgi4BDrT_9EEJXy8U5ydJuqbnQFbVu7q7xtoAq9q",
     "hvs.zeGvFBb6mPR2LZOtVurBgPevt_FtMtpOEfgtY5C4OC_OJhXTlwSgi4BDrT_9EEJXy8U5ydJuqbnQFbVu7q7xtoAq9q"},
    {"vault-batch-token",
     "VAULT_TOKEN=hvb.dCf6FSSixiIhtREMZ2MukeSJmrufszqHrp9vfesTRaA6z5ymVISmngrJYKWmt7t2I_oWjgCVieCbGz5ZkMZeHQGKJr",
     "hvb.dCf6FSSixiIhtREMZ2MukeSJmrufszqHrp9vfesTRaA6z5ymVISmngrJYKWmt7t2I_oWjgCVieCbGz5ZkMZeHQGKJr"},
    {"terraform-cloud-token",
     "token = \"TFC-uIAMRip4AoU7BNUU3vBp\"",
     "TFC-uIAMRip4AoU7BNUU3vBp"},
    {"digitalocean-pat",
     "DO=dop_v1_fca51d12afc8e00aa1da5204642bbdb4a78f19e8b8480f3b47c20431658b4550",
     "dop_v1_fca51d12afc8e00aa1da5204642bbdb4a78f19e8b8480f3b47c20431658b4550"},
    {"circleci-token",
     "CIRCLE=CCIPAT_WxtPc3fNo6W5zYdNUy5BGquAEzp6Zr3WDOkYa66Y",
     "CCIPAT_WxtPc3fNo6W5zYdNUy5BGquAEzp6Zr3WDOkYa66Y"},
    {"mailgun-api-key",
     "MAILGUN_KEY=key-70808d77b6ad89f65f84992a0f75ae61",
     "key-70808d77b6ad89f65f84992a0f75ae61"},
    {"postmark-server-token",
     "POSTMARK_SERVER_TOKEN=6b1e5d49-0340-494b-35ec-2daca1760147",
     "6b1e5d49-0340-494b-35ec-2daca1760147"},
    {"supabase-pat",
     "SB=sbp_d301a233f4d05743bf2b672850882161db80a1e9",
     "sbp_d301a233f4d05743bf2b672850882161db80a1e9"},
    {"supabase-service-role",
     "SUPABASE_SERVICE_ROLE_KEY=eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJyb2xlIjoic2VydmljZV9yb2xlIn0.q0iz2o1xTxx0SAegweZOLEGzp4o6A88rwewtIyipJch",
     "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJyb2xlIjoic2VydmljZV9yb2xlIn0.q0iz2o1xTxx0SAegweZOLEGzp4o6A88rwewtIyipJch"},
    {"pinecone-api-key",
     "PINECONE=pcsk_Q61e2uWhlekOJE7whXhNhK0XPrLJ0qdLo8025p36CUYX130bHaJsQYGXWqzh",
     "pcsk_Q61e2uWhlekOJE7whXhNhK0XPrLJ0qdLo8025p36CUYX130bHaJsQYGXWqzh"},
    {"elevenlabs-api-key",
     "ELEVENLABS_API_KEY=9e28c9e3ef5404bf7bac806081598a87",
     "9e28c9e3ef5404bf7bac806081598a87"},
    {"openai-api-key-env",
     "OPENAI_API_KEY=sk-Q1cFhof2FMIb9ySnxX6CtcYXCtwSabpmzQWPY2lI",
     "sk-Q1cFhof2FMIb9ySnxX6CtcYXCtwSabpmzQWPY2lI"},
    {"anthropic-api-key-env",
     "ANTHROPIC_API_KEY=sk-ant-7nM2tlXEqNV3EFwcYZhaf75pwyBGlk",
     "sk-ant-7nM2tlXEqNV3EFwcYZhaf75pwyBGlk"},
    {"python-llm-key-assignment",
     "openai_key = \"d7ds1baeL4EcZfIgw0AqOvMZiC7rSjVx\"",
     "openai_key = \"d7ds1baeL4EcZfIgw0AqOvMZiC7rSjVx\""},
    {"python-dotenv-llm-key",
     "GROQ_API_KEY=YxdHFO2Ek0AGfF2wNkdD0rMt",
     "GROQ_API_KEY=YxdHFO2Ek0AGfF2wNkdD0rMt"},
    {"langsmith-api-key-env",
     "LANGCHAIN_API_KEY=lsv2_pt_af1d4d14aa605882ac89cd1997cd8964",
     "lsv2_pt_af1d4d14aa605882ac89cd1997cd8964"},
    {"python-os-environ-secret",
     "os.environ[\"MY_SERVICE_TOKEN\"] = \"DNipX7dqftlJX7zVMd6tjqDu\"",
     "os.environ[\"MY_SERVICE_TOKEN\"] = \"DNipX7dqftlJX7zVMd6tjqDu\""},
    {"python-openai-client-inline-key",
     "client = OpenAI(api_key=\"UAiEa8k0UCROycSMtNzlndZ7ucN4ND\")",
     "OpenAI(api_key=\"UAiEa8k0UCROycSMtNzlndZ7ucN4ND\""},
    {"python-anthropic-client-inline-key",
     "client = Anthropic(api_key=\"Lb2oHDI34E0mfLA7ujvzKfOrurvSzN\")",
     "Anthropic(api_key=\"Lb2oHDI34E0mfLA7ujvzKfOrurvSzN\""},
    {"vertex-private-key-json",
     "  \"private_key\": \"-----BEGIN PRIVATE KEY-----\\nMIIEvQi1KJx6tNhGdGMyF8DaOq1Qt5crbJ3D\\n-----END PRIVATE KEY-----\\n\",",
     "\"private_key\": \"-----BEGIN PRIVATE KEY-----"},
    {"aws-bedrock-access-key-env",
     "AWS_ACCESS_KEY_ID=ASIAICK2SOU9JTQU9NJO",
     "ASIAICK2SOU9JTQU9NJO"},
    {"aws-bedrock-secret-key-env",
     "AWS_SECRET_ACCESS_KEY=yEpwTlcLZ7TX3qzOEtPaJl+sC/LZ+jmLZR8idmEM",
     "yEpwTlcLZ7TX3qzOEtPaJl+sC/LZ+jmLZR8idmEM"},
    {"streamlit-secrets-llm-key",
     "anthropic-api-key = \"9AWM8JqTDLVWcePVvXLHy1TzEujdGv\"",
     "anthropic-api-key = \"9AWM8JqTDLVWcePVvXLHy1TzEujdGv\""},
    {"slack-signing-secret",
     "SLACK_SIGNING_SECRET=35ce1113d4db2b5b52a0f94833734f83",
     "35ce1113d4db2b5b52a0f94833734f83"},
    {"slack-app-token",
     "APP=xapp-1-AU3PK8C6QXM-4683238831010-f6725480dc3932677172a31659a2e50add127454b4667a20f1fa2261bd2b5ff4",
     "xapp-1-AU3PK8C6QXM-4683238831010-f6725480dc3932677172a31659a2e50add127454b4667a20f1fa2261bd2b5ff4"},
    {"twilio-auth-token",
     "TWILIO_AUTH_TOKEN=891e5dc9328776e7f1ccacc27ad909f0",
     "891e5dc9328776e7f1ccacc27ad909f0"},
    {"discord-bot-token",
     "DISCORD_BOT_TOKEN=8H4zeaamTdJViNFWZ2dnCSVF.RLs4ca.ePbFwXxiqTuVcsyn-oYUyBAWNf6gtMwRg1Jq4i",
     "8H4zeaamTdJViNFWZ2dnCSVF.RLs4ca.ePbFwXxiqTuVcsyn-oYUyBAWNf6gtMwRg1Jq4i"},
    {"telegram-bot-token",
     "bot = Bot(\"4546807750:HPw5nT6Ep9RAiSYFyWjelD10Kw-ujpU-GsR\")",
     "4546807750:HPw5nT6Ep9RAiSYFyWjelD10Kw-ujpU-GsR"},
    {"notion-integration-token",
     "NOTION=secret_Mhz4DKTvhKrT6DlTYx9X9sLRT58eMnU7cZGrQXZUYy9",
     "secret_Mhz4DKTvhKrT6DlTYx9X9sLRT58eMnU7cZGrQXZUYy9"},
    {"notion-oauth-token",
     "NOTION=ntn_eRHN76ncg1aoKx5UCJRwieqj2qawERZXt6ZhzS2oHQcxAC",
     "ntn_eRHN76ncg1aoKx5UCJRwieqj2qawERZXt6ZhzS2oHQcxAC"},
    {"gcp-service-account",
     "{\n  \"type\": \"service_account\",\n  \"project_id\": \"demo\"\n}",
     "\"type\": \"service_account\""},
  };
  return list;
}

TEST(RuleSamples, EveryRuleHasOne) {
  std::set<std::string> covered;
  for (const Sample& s : samples()) covered.insert(s.rule);
  for (const Rule& rule : Rules()) EXPECT_TRUE(covered.count(rule.id)) << rule.id;
}

TEST(RuleSamples, EachRuleFindsItsSecretWithItsConfidence) {
  std::map<std::string, double> confidence;
  for (const Rule& rule : Rules()) confidence[rule.id] = rule.confidence;
  for (const Sample& s : samples()) {
    std::vector<Finding> found = detectSecrets(s.text);
    auto it = std::find_if(found.begin(), found.end(),
                           [&](const Finding& f) { return f.rule_id == s.rule; });
    ASSERT_NE(it, found.end()) << s.rule << " found nothing in: " << s.text;
    EXPECT_EQ(it->text, s.secret) << s.rule;
    EXPECT_EQ(s.text.substr(it->start, it->end - it->start), it->text) << s.rule;
    EXPECT_EQ(it->type, "SECRET");
    EXPECT_EQ(it->confidence, confidence[s.rule]) << s.rule;
    EXPECT_TRUE(it->placeholder.empty());
  }
}

TEST(RuleSamples, ScannerReportsEachSecretInFull) {
  // Through overlap resolution the sample's secret (or a longer finding
  // covering it) is what the scanner reports.
  Scanner scanner = NewScanner({});
  for (const Sample& s : samples()) {
    auto result = scanner.ScanWithWhitelist(s.text, {});
    size_t pos = s.text.find(s.secret);
    bool covered = std::any_of(result.findings.begin(), result.findings.end(), [&](const Finding& f) {
      return f.start <= pos && f.end >= pos + s.secret.size();
    });
    EXPECT_TRUE(covered) << s.rule << " in: " << s.text;
  }
}

TEST(RuleSamples, PartsBesideTheSecretAreNotReported) {
  struct Case {
    std::string text, rule, secret;
  };
  const std::vector<Case> cases = {
      // A capture group in the pattern, but the whole match is the secret.
      {"xoxp-1234567890abc", "slack-token", "xoxp-1234567890abc"},
      // Only the value group, never the key name before it.
      {"AWS_SECRET_KEY: " + std::string(40, 'Q'), "aws-secret-key", std::string(40, 'Q')},
      {"api_key = 'abcdefghijklmnop1234'", "generic-secret", "abcdefghijklmnop1234"},
      // Only the opening line, not the key material.
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n", "private-key-header",
       "-----BEGIN OPENSSH PRIVATE KEY-----"},
      {"-----BEGIN EC PRIVATE KEY BLOCK-----", "private-key-header",
       "-----BEGIN EC PRIVATE KEY BLOCK-----"},
      {"{\"private_key\" : \"-----BEGIN PRIVATE KEY-----\\nMIIE\"}", "vertex-private-key-json",
       "\"private_key\" : \"-----BEGIN PRIVATE KEY-----"},
      // Without word boundaries the part that fits is reported.
      {"xyzAC0123456789abcdef0123456789abcdef99", "twilio-account-sid",
       "AC0123456789abcdef0123456789abcdef"},
      {"id9912345678:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsawZxy", "telegram-bot-token",
       "9912345678:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsawZ"},
      // The line-start rule takes the white space around the line with it.
      {"x=1\n  \n  OPENAI_API_KEY=sk-abcdefghijklmnopqrstuvwx  \n", "python-dotenv-llm-key",
       "  \n  OPENAI_API_KEY=sk-abcdefghijklmnopqrstuvwx  \n"},
  };
  for (const Case& c : cases) {
    std::vector<Finding> found = detectSecrets(c.text);
    auto it = std::find_if(found.begin(), found.end(),
                           [&](const Finding& f) { return f.rule_id == c.rule; });
    ASSERT_NE(it, found.end()) << c.rule << " in " << c.text;
    EXPECT_EQ(it->text, c.secret) << c.rule;
  }
}

TEST(RuleSamples, ABadByteIsOneCharacterThatOnlyOpenClassesTake) {
  // A byte that is not valid UTF-8 reads as U+FFFD: `[^;]` and `[^\s"']`
  // take it in, a class of letters and digits stops before it. The reported
  // text keeps the byte itself.
  struct Case {
    std::string text, rule, secret;  // secret empty: the rule finds nothing
  };
  const std::vector<Case> cases = {
      {"Server=db;Password=\xff" "Abcdefghij;", "db-mssql-connstr", "\xff" "Abcdefghij"},
      {"Server=d\xe9" "b;Password=s3cr\xe2\x82" "t;", "db-mssql-connstr", "s3cr\xe2\x82" "t"},
      {"DB_PASSWORD=pa\x80ssword99", "db-generic-password", "DB_PASSWORD=pa\x80ssword99"},
      {"AKIA\xffIOSFODNN7EXAMPLE", "aws-access-key", ""},
      {"api_key = 'abcdefgh\xffijklmnopq'", "generic-secret", ""},
  };
  for (const Case& c : cases) {
    for (auto detect : {detectSecrets, detectSecretsEveryRule}) {
      std::vector<Finding> found = detect(c.text);
      auto it = std::find_if(found.begin(), found.end(),
                             [&](const Finding& f) { return f.rule_id == c.rule; });
      if (c.secret.empty()) {
        EXPECT_EQ(it, found.end()) << c.rule << " in " << c.text;
        continue;
      }
      ASSERT_NE(it, found.end()) << c.rule << " in " << c.text;
      EXPECT_EQ(it->text, c.secret) << c.rule;
      EXPECT_EQ(c.text.substr(it->start, it->end - it->start), c.secret);
    }
  }
}

TEST(RuleSamples, NearMissesFindNothing) {
  const std::vector<std::string> misses = {
      "",
      "int main() { return 0; }\n",
      "ghp_" + std::string(35, 'a'),                    // one short
      "GHP_" + std::string(36, 'a'),                    // prefix is case-sensitive
      "AKIA" + std::string(15, 'B'),                    // one short
      // Key ids are upper case: words that hold a prefix in lower case are none.
      "canvasElementWithListener",
      "pragmaticParagraphSpacing0",
      "    gtk_widget_set_no_show_all (GTK_WIDGET (akiaHolder), TRUE);",
      "akiaiosfodnn7example",
      "sk_live_" + std::string(23, 'x'),                // one short
      "glpat-" + std::string(19, 'x'),
      "AIza" + std::string(34, 'x'),
      "-----BEGIN PUBLIC KEY-----",
      "-----BEGIN CERTIFICATE-----",
      "postgres://localhost/app",                       // no password
      "mysql://user@host/db",
      "https://example.com/docs/index.html",
      "password = short",
      "xoxb-123456789",                                 // nine after the prefix
      "akey-0123456789abcdef0123456789abcdef",          // no word boundary before
      "key-0123456789abcdef0123456789abcde",            // 31 hex digits
      "sk-" + std::string(49, 'a'),                     // no boundary after 48
      "ac0123456789abcdef0123456789abcdef",             // twilio prefix is case-sensitive
      "1234567:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsawZ",   // seven digits
      "# OPENAI_API_KEY=short",
      "export OPENAI_API_KEY=$OPENAI_API_KEY",
      "\"type\": \"authorized_user\"",
  };
  Scanner scanner = NewScanner({});
  for (const std::string& text : misses) {
    auto result = scanner.ScanWithWhitelist(text, {});
    EXPECT_TRUE(result.findings.empty())
        << "\"" << text << "\" -> " << result.findings.front().rule_id << ": "
        << result.findings.front().text;
    EXPECT_EQ(result.redacted, text);
  }
}

TEST(RuleSamples, OnlyTheWholeCaseInsensitiveRulesMatchOtherCases) {
  auto ruleFinds = [](const std::string& text, const std::string& rule) {
    auto found = detectSecrets(text);
    return std::any_of(found.begin(), found.end(),
                       [&](const Finding& f) { return f.rule_id == rule; });
  };
  // AWS issues key ids in upper case only: a word that holds a prefix in
  // another case is no key.
  EXPECT_FALSE(ruleFinds("akiaabcdefghijklmnop", "aws-access-key"));
  EXPECT_FALSE(ruleFinds("canvasElementAbcdefgh", "aws-access-key"));
  EXPECT_TRUE(ruleFinds("AKIAABCDEFGHIJKLMNOP", "aws-access-key"));
  EXPECT_TRUE(ruleFinds("openai_api_key=SK-" + std::string(20, 'a'), "openai-api-key-env"));
  EXPECT_TRUE(ruleFinds("anthropic_api_key=SK-ANT-" + std::string(16, 'a'), "anthropic-api-key-env"));
  EXPECT_TRUE(ruleFinds("aws_access_key_id=asia" + std::string(16, '7'), "aws-bedrock-access-key-env"));
  EXPECT_FALSE(ruleFinds("GLPAT-" + std::string(20, 'a'), "gitlab-pat"));
  EXPECT_FALSE(ruleFinds("NPM_" + std::string(36, 'a'), "npm-token"));
  EXPECT_FALSE(ruleFinds("Sk_live_" + std::string(24, 'a'), "stripe-secret"));
  EXPECT_FALSE(ruleFinds("ccipat_" + std::string(40, 'a'), "circleci-token"));
  // (?i) folds by Unicode: the KELVIN SIGN and the long s stand for k and s.
  EXPECT_TRUE(ruleFinds("api\xE2\x84\xAA" "ey = 'abcdefghijklmnop1234'", "generic-secret"));
  EXPECT_TRUE(ruleFinds("\xC5\xBF" "ecret = 'abcdefghijklmnop1234'", "generic-secret"));
}

}  // namespace
}  // namespace sv::detector
