/*
 * Stores, looks up and clears passwords through libsecret's blocking calls, addressing each item
 * by its service and account attributes. Reading and storing first ask whether the default
 * collection is open, and give up if it is not. Errors come back as a GError that the caller owns;
 * describe turns one into log text and frees it, so it must not be used afterwards.
 */
#include "platform/SecureStore.h"

#include "document/Diagnostics.h"

#include <libsecret/secret.h>

namespace varn
{
    namespace
    {
        // Matched by attributes alone, so that items stored by other tools with the same
        // service and account are the same items.
        const SecretSchema* schema()
        {
            // The entry with the null name ends the attribute list.
            static const SecretSchema s {
                "com.mirewold.varn.SignIn", SECRET_SCHEMA_DONT_MATCH_NAME,
                { { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
                  { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
                  { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING } },
                0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
            };
            return &s;
        }

        /** Takes the error: " (code: message)". */
        juce::String describe (GError* error)
        {
            if (error == nullptr)
                return " (0: the secret service gave no reason)";
            // The text is built before the error is freed, since the message belongs to the error.
            const auto text = " (" + juce::String (error->code) + ": " + juce::String::fromUTF8 (error->message) + ")";
            g_error_free (error);
            return text;
        }

        /** A locked default collection would need an unlock prompt, which may never be
            answered: it counts as no service. */
        bool defaultCollectionLocked (GError** error)
        {
            auto* secretService = secret_service_get_sync (SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, error);
            if (secretService == nullptr)
                return true;
            auto* collection = secret_collection_for_alias_sync (secretService, SECRET_COLLECTION_DEFAULT,
                                                                 SECRET_COLLECTION_NONE, nullptr, error);
            // Starts as locked, so that a missing collection also counts as no service.
            bool locked = true;
            if (collection != nullptr)
            {
                locked = secret_collection_get_locked (collection);
                g_object_unref (collection);
                if (locked)
                    g_set_error_literal (error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "the default collection is locked");
            }
            else if (*error == nullptr)
            {
                // A lookup that finds no default collection can return null without an error; this
                // gives the log a reason, and an error already set is left alone.
                g_set_error_literal (error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "there is no default collection");
            }
            g_object_unref (secretService);
            return locked;
        }
    }

    juce::String SecureStore::get (const juce::String& key)
    {
        GError* error = nullptr;
        if (defaultCollectionLocked (&error))
        {
            Diagnostics::log ("Keychain: couldn't read " + key + describe (error));
            return {};
        }
        // The attributes are name and value pairs ended by a null. The returned string belongs to
        // this function and has to be freed with secret_password_free.
        gchar* value = secret_password_lookup_sync (schema(), nullptr, &error,
                                                    "service", service, "account", key.toRawUTF8(), nullptr);
        if (error != nullptr)
        {
            if (value != nullptr)
                secret_password_free (value);
            Diagnostics::log ("Keychain: couldn't read " + key + describe (error));
            return {};
        }
        // Null without an error means there is no such item, an ordinary answer that is not
        // logged.
        if (value == nullptr)
            return {};
        const auto text = juce::String::fromUTF8 (value);
        secret_password_free (value);
        return text;
    }

    bool SecureStore::set (const juce::String& key, const juce::String& value)
    {
        // An empty value could not be told from a missing item, as get returns "" for both.
        if (value.isEmpty())
        {
            remove (key);
            return true;
        }
        GError* error = nullptr;
        if (defaultCollectionLocked (&error))
        {
            Diagnostics::log ("Keychain: couldn't store " + key + describe (error));
            return false;
        }
        // An item with the same attributes is replaced, so a key keeps a single value in the
        // collection.
        const bool stored = secret_password_store_sync (schema(), SECRET_COLLECTION_DEFAULT, label, value.toRawUTF8(),
                                                        nullptr, &error, "service", service, "account", key.toRawUTF8(),
                                                        nullptr);
        if (! stored)
        {
            Diagnostics::log ("Keychain: couldn't store " + key + describe (error));
            return false;
        }
        if (error != nullptr)
            g_error_free (error);
        return true;
    }

    void SecureStore::remove (const juce::String& key)
    {
        GError* error = nullptr;
        // The error is collected only to be freed: the caller is not told, and nothing is logged.
        secret_password_clear_sync (schema(), nullptr, &error, "service", service, "account", key.toRawUTF8(), nullptr);
        if (error != nullptr)
            g_error_free (error);
    }
}
